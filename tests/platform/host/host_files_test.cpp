// SPDX-License-Identifier: MIT
#include "platform/host/host_files.hpp"

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>

#include <string>
#include <thread>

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

class FileReplacementTest : public HostFixture {
  protected:
    bool replace(const std::filesystem::path& target, const std::string& bytes, bool durable) {
        FileReplacement replacement(opened(target.parent_path()), target.filename().string(),
                                    target);
        return replacement.open() && replacement.write(bytes) &&
               isWritten(replacement.commit(durable));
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
// permission bits: replaced by root, it would otherwise become a root program they can run. The
// owner may always read and write the new one, so that a file of mode 000 does not lock us out.
TEST_F(FileReplacementTest, OldPermissionBitsAreKeptPlusOwnerReadAndWrite) {
    const struct {
        mode_t old;
        mode_t kept;
    } cases[] = {{06777, 0777}, {04755, 0755}, {02755, 0755}, {01644, 0644}, {07000, 0600},
                 {0600, 0600},  {0000, 0600},  {0044, 0644},  {0400, 0600},  {0111, 0711}};
    for (const auto& c : cases) {
        const std::filesystem::path target = file("c/WINDOWS/WIN2.COM", "old");
        ASSERT_EQ(::chmod(target.c_str(), c.old), 0);
        EXPECT_TRUE(replace(target, "new", true)) << std::oct << c.old;
        EXPECT_EQ(modeOf(target), c.kept) << std::oct << c.old;
    }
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
                !isWritten(replacement.commit(false))) {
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
        FileFault fault = FileFault::None;
        bool copied = false;
        {
            FileReplacement replacement(opened(target.parent_path()), "WIN2.COM", target);
            replacement.setLimit(65'279);
            copied = replacement.open() && replacement.appendFrom(source.readEnd()) &&
                     isWritten(replacement.commit(true));
            fault = replacement.fault();
        }
        if (yielded > 65'279) {
            EXPECT_FALSE(copied) << yielded;
            EXPECT_EQ(fault, FileFault::TooLarge);
            EXPECT_EQ(contents(target), "old WIN2.COM");
        } else {
            EXPECT_TRUE(copied);
            EXPECT_EQ(contents(target).size(), yielded);
        }
        EXPECT_EQ(entriesIn(target.parent_path()), 1u) << yielded;
    }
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
                    replacement.appendFrom(source.readEnd()) &&
                    isWritten(replacement.commit(true)));
    }
    EXPECT_EQ(contents(target), std::string(70'000, 'w') + bytes);
}

TEST_F(FileReplacementTest, FolderInTheTargetsPlaceStaysAndTheWriteFails) {
    const std::filesystem::path target = folder("c/FILES.DAT");
    file("c/FILES.DAT/INSIDE.TXT", "kept");
    EXPECT_FALSE(replace(target, "listing", false));
    EXPECT_EQ(contents(target / "INSIDE.TXT"), "kept");
    EXPECT_EQ(entriesIn(target.parent_path()), 1u);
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
    ASSERT_EQ(replacement.commit(true), CommitOutcome::Written);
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
        const char* left;
    } cases[] = {
        {"file", true, false, CommitOutcome::NotWritten, "old"},
        {"folder", false, true, CommitOutcome::WrittenNotFlushed, "new"},
    };
    for (const auto& c : cases) {
        const std::filesystem::path target = file("c/WINDOWS/WIN2.COM", "old");
        const auto disk = std::make_shared<ForgetfulDisk>(target.parent_path());
        disk->fileFlushFails = c.fileFlushFails;
        disk->folderFlushFails = c.folderFlushFails;
        {
            FileReplacement replacement(opened(target.parent_path()), "WIN2.COM", target, disk);
            ASSERT_TRUE(replacement.open() && replacement.write("new"));
            EXPECT_EQ(replacement.commit(true), c.outcome) << c.name;
            EXPECT_EQ(replacement.errorCode(), EIO) << c.name;
        }
        EXPECT_EQ(contents(target), c.left) << c.name;
        EXPECT_EQ(entriesIn(target.parent_path()), 1u) << c.name;
    }
}

}  // namespace
}  // namespace tavro::testing
