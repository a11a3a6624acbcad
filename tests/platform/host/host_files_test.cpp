// SPDX-License-Identifier: MIT
#include "platform/host/host_files.hpp"

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>

#include <string>
#include <thread>
#include <vector>

#include "support/forgetful_disk.hpp"
#include "support/host_fixture.hpp"

namespace tavro::testing {
namespace {

// A pipe that a thread fills with `bytes` and then closes: a source that says it is empty and
// refuses copy_file_range. The writer meets a closed pipe if the reader gives up (SIGPIPE is
// ignored meanwhile).
class PipeSource {
  public:
    explicit PipeSource(std::string bytes) : bytes_(std::move(bytes)) {
        oldPipeHandler_ = ::signal(SIGPIPE, SIG_IGN);
        if (::pipe(ends_) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        writer_ = std::thread([this] {
            std::size_t done = 0;
            while (done < bytes_.size()) {
                const ssize_t wrote = ::write(ends_[1], bytes_.data() + done, bytes_.size() - done);
                if (wrote <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(wrote);
            }
            ::close(ends_[1]);
        });
    }
    ~PipeSource() {
        ::close(ends_[0]);
        if (writer_.joinable()) {
            writer_.join();
        }
        ::signal(SIGPIPE, oldPipeHandler_);
    }
    PipeSource(const PipeSource&) = delete;
    PipeSource& operator=(const PipeSource&) = delete;
    int readEnd() const { return ends_[0]; }

  private:
    std::string bytes_;
    int ends_[2] = {-1, -1};
    std::thread writer_;
    void (*oldPipeHandler_)(int) = SIG_DFL;
};

// The commit as one more step of the write: the failure unless the new file is in place.
WriteStatus putInPlace(FileWriter& writer, bool durable) {
    const CommitStatus committed = writer.commit(durable);
    if (!isWritten(outcomeOf(committed))) {
        return committed.failure().failure;
    }
    return Success{};
}

class FileReplacementTest : public HostFixture {
  protected:
    bool replace(const std::filesystem::path& target, const std::string& bytes, bool durable) {
        FileReplacement replacement(opened(target.parent_path()), target.filename().string(),
                                    target);
        return replacement.open() && replacement.write(bytes) && putInPlace(replacement, durable);
    }
    static mode_t modeOf(const std::filesystem::path& path) {
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    }
    std::size_t entriesIn(const std::filesystem::path& folder) {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
            ++count;
        }
        return count;
    }
};

// Scratch or durable, the new file renames over the old one, keeps its permissions and leaves
// no temporary file.
TEST_F(FileReplacementTest, ReplacedFileKeepsItsPermissionsEitherWay) {
    for (const bool durable : {false, true}) {
        const std::filesystem::path target = file("c/FILES.DAT", "old listing");
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        EXPECT_TRUE(replace(target, "new listing", durable)) << durable;
        EXPECT_EQ(contents(target), "new listing") << durable;
        EXPECT_EQ(modeOf(target), 0640u) << durable;
        EXPECT_EQ(entriesIn(target.parent_path()), 1u) << durable;
    }
}

// A file that someone else left with set-user-ID, set-group-ID or sticky bits keeps only its
// permission bits: replaced by root, it would otherwise become a root program they can run. Nor
// does it keep write bits for group or others, who could then rewrite our file after we wrote
// it. The owner may always read and write the new one, so that a file of mode 000 does not lock
// us out.
TEST_F(FileReplacementTest, OldPermissionBitsAreKeptPlusOwnerReadAndWrite) {
    const struct {
        mode_t old;
        mode_t kept;
    } cases[] = {{06777, 0755}, {04755, 0755}, {02755, 0755}, {01644, 0644}, {07000, 0600},
                 {0600, 0600},  {0000, 0600},  {0044, 0644},  {0400, 0600},  {0111, 0711},
                 {0666, 0644},  {0622, 0600},  {0660, 0640},  {0606, 0604}};
    for (const auto& c : cases) {
        const std::filesystem::path target = file("c/WINDOWS/WIN2.COM", "old");
        ASSERT_EQ(::chmod(target.c_str(), c.old), 0);
        EXPECT_TRUE(replace(target, "new", true)) << std::oct << c.old;
        EXPECT_EQ(modeOf(target), c.kept) << std::oct << c.old;
    }
}

// A new file gets 644 less the umask: whatever the umask lets through, never a write bit for
// group or others.
TEST_F(FileReplacementTest, NewFileGetsNoWriteBitsForOthersWhateverTheUmask) {
    const struct {
        mode_t umask;
        mode_t mode;
    } cases[] = {{022, 0644}, {077, 0600}, {000, 0644}, {002, 0644}, {027, 0640}, {004, 0640}};
    const mode_t before = ::umask(022);
    for (const auto& c : cases) {
        const std::filesystem::path target = base() / "c" / "FILES.DAT";
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::remove(target);
        ::umask(c.umask);
        EXPECT_TRUE(replace(target, "listing", false)) << std::oct << c.umask;
        ::umask(022);
        EXPECT_EQ(modeOf(target), c.mode) << "umask " << std::oct << c.umask;
    }
    ::umask(before);
}

// A file made of others lends group and others no more reading than each of them does, as
// opened: a picture of mode 600 renamed over the chosen one must not come out readable by all.
TEST_F(FileReplacementTest, GroupAndOthersReadOnlyWhatTheyMayReadOfEverySource) {
    const struct {
        const char* name;
        std::vector<mode_t> sources;
        bool replacing;
        mode_t mode;
    } cases[] = {
        {"all_readable", {0644, 0444, 0755}, false, 0644},
        {"one_private", {0644, 0600, 0644}, false, 0600},
        {"one_private_over_a_readable_old_file", {0644, 0644, 0600}, true, 0600},
        {"group_only", {0640, 0644}, false, 0640},
        {"others_only", {0604, 0644}, false, 0604},
        {"group_and_others_apart", {0640, 0604}, false, 0600},
    };
    for (const auto& c : cases) {
        const std::filesystem::path target = base() / "c" / "WINDOWS" / "WIN2.COM";
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::remove(target);
        if (c.replacing) {
            file("c/WINDOWS/WIN2.COM", "old");
            ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
        }
        FileReplacement replacement(opened(target.parent_path()), "WIN2.COM", target);
        ASSERT_TRUE(replacement.open()) << c.name;
        for (std::size_t index = 0; index < c.sources.size(); ++index) {
            const std::filesystem::path source =
                file("c/SOURCE" + std::to_string(index), "part" + std::to_string(index));
            ASSERT_EQ(::chmod(source.c_str(), c.sources[index]), 0);
            Expected<OpenedFile, SystemError> reading =
                openFileForReading(opened(base() / "c"), source.filename().string());
            ASSERT_TRUE(reading.ok()) << c.name;
            HostFileReader reader(std::move(*reading));
            ASSERT_TRUE(replacement.appendFrom(reader)) << c.name;
        }
        ASSERT_TRUE(putInPlace(replacement, true)) << c.name;
        EXPECT_EQ(modeOf(target), c.mode) << c.name;
    }
}

// Someone who may write the folder renames a file of theirs over the temporary name before the
// rename: their file is what the name holds then, and the commit must not say it wrote ours.
TEST_F(FileReplacementTest, TemporaryFileSwappedBeforeTheRenameIsNoWrite) {
    const std::filesystem::path target = file("c/OUT.RLE", "old");
    FileReplacement replacement(opened(target.parent_path()), "OUT.RLE", target);
    ASSERT_TRUE(replacement.open() && replacement.write("ours"));
    std::filesystem::path temporary;
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path())) {
        if (entry.path().filename().string().starts_with(".tavro-")) {
            temporary = entry.path();
        }
    }
    ASSERT_FALSE(temporary.empty());
    std::filesystem::rename(file("c/THEIRS", "theirs"), temporary);

    const CommitStatus committed = replacement.commit(true);
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.failure().outcome, CommitOutcome::NotWritten);
    const WriteFailure& failure = committed.failure().failure;
    EXPECT_EQ(failure.fault, FileFault::Target);
    EXPECT_FALSE(replacement.identity().has_value());
    EXPECT_NE(failure.detail.find("another file stands at the name"), std::string::npos)
        << failure.detail;
}

// A user who is not root, whose listing was left at mode 000, lists again and can read the new
// listing back. Root cannot show this for itself, so a child takes another user's id.
TEST_F(FileReplacementTest, ListingOfModeZeroDoesNotLockItsOwnerOut) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    constexpr uid_t kUser = 4001;
    const std::filesystem::path target = file("c/FILES.DAT", "old listing");
    ASSERT_EQ(::chown(target.parent_path().c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chown(target.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0), 0);
    const HostFolder folder = opened(target.parent_path());
    EXPECT_EXIT(
        {
            if (::setresgid(kUser, kUser, kUser) != 0 || ::setresuid(kUser, kUser, kUser) != 0) {
                std::_Exit(2);
            }
            FileReplacement replacement(folder, "FILES.DAT", target);
            if (!replacement.open() || !replacement.write("new listing") ||
                !putInPlace(replacement, false)) {
                std::_Exit(3);
            }
            const Descriptor reread(::openat(folder.descriptor(), "FILES.DAT", O_RDONLY));
            std::_Exit(reread ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(contents(target), "new listing");
}

// A source that says it is empty (a file of /proc, or a pipe) but yields more than the limit:
// the copy stops while copying, fails, and leaves neither the new file nor a temporary one.
TEST_F(FileReplacementTest, LimitHoldsOnTheBytesCopiedNotOnTheSizeReported) {
    const std::filesystem::path target = file("c/WINDOWS/WIN2.COM", "old WIN2.COM");
    for (const std::size_t yielded :
         {std::size_t{100'000}, std::size_t{65'280}, std::size_t{65'279}}) {
        PipeSource source(std::string(yielded, 'x'));
        WriteStatus copied = Success{};
        {
            FileReplacement replacement(opened(target.parent_path()), "WIN2.COM", target);
            replacement.setLimit(65'279);
            copied = replacement.open();
            if (copied) {
                copied = replacement.appendFrom(source.readEnd());
            }
            if (copied) {
                copied = putInPlace(replacement, true);
            }
        }
        if (yielded > 65'279) {
            ASSERT_FALSE(copied) << yielded;
            EXPECT_EQ(copied.failure().fault, FileFault::TooLarge);
            EXPECT_EQ(contents(target), "old WIN2.COM");
        } else {
            EXPECT_TRUE(copied);
            EXPECT_EQ(contents(target).size(), yielded);
        }
        EXPECT_EQ(entriesIn(target.parent_path()), 1u) << yielded;
    }
}

// A regular source goes through copy_file_range: the limit holds there to the byte, also when
// bytes were written before it.
TEST_F(FileReplacementTest, LimitHoldsToTheByteWhenTheKernelCopies) {
    const struct {
        std::size_t before;
        std::size_t copied;
        bool fits;
    } cases[] = {{0, 65'279, true},
                 {0, 65'280, false},
                 {0, 65'281, false},
                 {100, 65'179, true},
                 {100, 65'180, false}};
    const std::filesystem::path target = file("c/WINDOWS/WIN2.COM", "old WIN2.COM");
    for (const auto& c : cases) {
        const std::filesystem::path source = file("c/PICTURE.RLE", std::string(c.copied, 'p'));
        const Descriptor reading(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(reading);
        WriteStatus copied = Success{};
        {
            FileReplacement replacement(opened(target.parent_path()), "WIN2.COM", target);
            replacement.setLimit(65'279);
            copied = replacement.open();
            if (copied) {
                copied = replacement.write(std::string(c.before, 'w'));
            }
            if (copied) {
                copied = replacement.appendFrom(reading.get());
            }
            if (copied) {
                copied = putInPlace(replacement, true);
            }
        }
        const std::string label = std::to_string(c.before) + " + " + std::to_string(c.copied);
        ASSERT_EQ(copied.ok(), c.fits) << label;
        if (c.fits) {
            EXPECT_EQ(contents(target), std::string(c.before, 'w') + std::string(c.copied, 'p'))
                << label;
            file("c/WINDOWS/WIN2.COM", "old WIN2.COM");
        } else {
            EXPECT_EQ(copied.failure().fault, FileFault::TooLarge) << label;
            EXPECT_EQ(contents(target), "old WIN2.COM") << label;
        }
    }
}

// A replacement that failed stays failed: its commit writes nothing and gives the first failure,
// as a listing's commit must after a line that could not be written.
TEST_F(FileReplacementTest, AReplacementThatFailedCommitsNothing) {
    const std::filesystem::path target = file("c/FILES.DAT", "old");
    FileReplacement replacement(opened(target.parent_path()), "FILES.DAT", target);
    replacement.setLimit(100);
    ASSERT_TRUE(replacement.open());
    // Past the buffer, so that the limit is met by the write itself.
    const WriteStatus over = replacement.write(std::string(70'000, 'n'));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.failure().fault, FileFault::TooLarge);
    const CommitStatus committed = replacement.commit(false);
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.failure().outcome, CommitOutcome::NotWritten);
    EXPECT_EQ(committed.failure().failure.detail, target.string() + ": would pass 100 bytes");
    EXPECT_EQ(contents(target), "old");
}

// A pipe refuses copy_file_range, so this is the read and write copy: every byte arrives,
// through reads and writes of 64 KiB and more.
TEST_F(FileReplacementTest, CopyByReadingAndWritingTakesEveryByte) {
    const std::filesystem::path target = file("c/WINDOWS/WIN2.COM", "old WIN2.COM");
    std::string bytes(200'003, '\0');
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        bytes[index] = static_cast<char>(index * 7 % 251);
    }
    PipeSource source(bytes);
    {
        FileReplacement replacement(opened(target.parent_path()), "WIN2.COM", target);
        EXPECT_TRUE(replacement.open() && replacement.write(std::string(70'000, 'w')) &&
                    replacement.appendFrom(source.readEnd()) && putInPlace(replacement, true));
    }
    EXPECT_EQ(contents(target), std::string(70'000, 'w') + bytes);
}

// Scratch files trade places with the old file and durable ones are renamed over it: either
// way a folder at the name stays there, and the write fails.
TEST_F(FileReplacementTest, FolderInTheTargetsPlaceStaysAndTheWriteFails) {
    const std::filesystem::path target = folder("c/FILES.DAT");
    file("c/FILES.DAT/INSIDE.TXT", "kept");
    for (const bool durable : {false, true}) {
        EXPECT_FALSE(replace(target, "listing", durable)) << durable;
        EXPECT_EQ(contents(target / "INSIDE.TXT"), "kept") << durable;
        EXPECT_EQ(entriesIn(target.parent_path()), 1u) << durable;
    }
}

// The power goes at each step of a durable replacement, and whatever was not flushed is lost:
// the name holds the old file or the new one whole, and once commit says Written, the new one.
TEST_F(FileReplacementTest, CutAtAnyStepLeavesTheOldOrTheNewFileWhole) {
    const std::string oldBytes = "old WIN2.COM";
    const std::string newBytes(100'000, 'n');
    const std::filesystem::path target = file("c/WINDOWS/WIN2.COM", oldBytes);
    const auto disk = std::make_shared<ForgetfulDisk>(target.parent_path());
    std::vector<std::string> cuts;
    auto expectWhole = [&](const std::string& step, bool committed) {
        cuts.push_back(step);
        for (const std::optional<std::string>& left : disk->afterCut("WIN2.COM")) {
            ASSERT_TRUE(left.has_value()) << step << ": nothing whole";
            EXPECT_TRUE(*left == newBytes || (!committed && *left == oldBytes))
                << step << ": " << left->substr(0, 20);
        }
    };
    disk->onCut = [&](const std::string& step) { expectWhole(step, false); };
    FileReplacement replacement(opened(target.parent_path()), "WIN2.COM", target, disk);
    ASSERT_TRUE(replacement.open());
    expectWhole("after the temporary file is made", false);
    ASSERT_TRUE(replacement.write(newBytes));
    expectWhole("after the write", false);
    ASSERT_TRUE(replacement.commit(true));
    expectWhole("after the commit", true);
    EXPECT_EQ(cuts.size(), 7U);
}

// A flush that fails: before the rename nothing is written; after it the new file stands, but
// the commit says that the host may still lose it.
TEST_F(FileReplacementTest, FailedFlushSaysHowFarTheReplacementGot) {
    const struct {
        const char* name;
        bool fileFlushFails;
        bool folderFlushFails;
        CommitOutcome outcome;
        const char* detail;
        const char* left;
    } cases[] = {
        {"file", true, false, CommitOutcome::NotWritten, "flush to disk: Input/output error",
         "old"},
        {"folder", false, true, CommitOutcome::WrittenNotFlushed,
         "flush of its folder: Input/output error", "new"},
    };
    for (const auto& c : cases) {
        const std::filesystem::path target = file("c/WINDOWS/WIN2.COM", "old");
        const auto disk = std::make_shared<ForgetfulDisk>(target.parent_path());
        disk->fileFlushFails = c.fileFlushFails;
        disk->folderFlushFails = c.folderFlushFails;
        {
            FileReplacement replacement(opened(target.parent_path()), "WIN2.COM", target, disk);
            ASSERT_TRUE(replacement.open() && replacement.write("new"));
            const CommitStatus committed = replacement.commit(true);
            ASSERT_FALSE(committed) << c.name;
            EXPECT_EQ(committed.failure().outcome, c.outcome) << c.name;
            EXPECT_EQ(committed.failure().failure.errorCode, EIO) << c.name;
            EXPECT_EQ(committed.failure().failure.detail, target.string() + ": " + c.detail)
                << c.name;
        }
        EXPECT_EQ(contents(target), c.left) << c.name;
        EXPECT_EQ(entriesIn(target.parent_path()), 1u) << c.name;
    }
}

}  // namespace
}  // namespace tavro::testing
