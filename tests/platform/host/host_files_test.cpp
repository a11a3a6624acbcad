#include "platform/host/host_files.hpp"

#include <sys/stat.h>

#include <csignal>

#include <string>
#include <thread>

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
// permission bits: replaced by root, it would otherwise become a root program they can run.
TEST_F(FileReplacementTest, SpecialModeBitsAreNeverKept) {
    for (const mode_t old : {06777, 04755, 02755, 01644, 07000, 0600}) {
        const std::filesystem::path target = file("c/WINDOWS/WIN2.COM", "old");
        ASSERT_EQ(::chmod(target.c_str(), old), 0);
        EXPECT_TRUE(replace(target, "new", true)) << std::oct << old;
        EXPECT_EQ(modeOf(target), old & 0777) << std::oct << old;
    }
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

}  // namespace
}  // namespace tavro::testing
