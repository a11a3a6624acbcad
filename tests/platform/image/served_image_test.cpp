// SPDX-License-Identifier: MIT
#include "platform/image/served_image.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/image/image_drive.hpp"
#include "platform/image/image_reasons.hpp"
#include "support/fat_drive_fixture.hpp"

namespace tavro {
namespace {

using testing::FatDisk;
using testing::runTool;
using testing::runToolOrFail;

class ServedImageTest : public testing::FatDriveTest {
  protected:
    // The partitioned disk with WINDOWS\WIN.COM on it, in qemu format `format`.
    std::filesystem::path windowsDisk(const std::string& format, const std::string& name) {
        const FatDisk disk = partitionedDisk("raw-" + name);
        disk.put("WINDOWS/WIN.COM", "win", scratch());
        const std::filesystem::path image = base() / name;
        runToolOrFail({"qemu-img", "convert", "-f", "raw", "-O", format, disk.file().string(),
                       image.string()});
        return image;
    }
    // The image as a raw disk, made by qemu-img, whose FAT volume mtools reads.
    FatDisk asRaw(const std::filesystem::path& image, const std::string& format) {
        const std::filesystem::path raw = base() / (image.filename().string() + ".raw");
        runToolOrFail(
            {"qemu-img", "convert", "-f", format, "-O", "raw", image.string(), raw.string()});
        return FatDisk::existing(raw, 2048 * 512);
    }
    std::string refusalFor(const std::string& value) {
        openShell({{'C', (base() / "c").string()}, {'D', value}});
        shell_.reset();
        return refusal_;
    }
};

// Without the server or the library, a served format names the package to install; the
// image is not touched.
TEST_F(ServedImageTest, WithoutTheServerOrTheLibraryThePackageIsNamed) {
    const std::filesystem::path image = windowsDisk("qcow2", "win.qcow2");
    const auto start = [&](const char* server, const Expected<NbdCalls, std::string>& calls) {
        ServerPlan plan{
            Descriptor(::open(image.c_str(), O_RDWR | O_CLOEXEC)), image, "qcow2", true, {}};
        Expected<std::unique_ptr<ServedImage>, Refusal> served =
            ServedImage::start(std::move(plan), server, [&calls] { return calls; });
        return served ? std::string() : served.failure().reason;
    };
    EXPECT_EQ(start("/nonexistent/qemu-nbd", nbd()),
              image_reasons::serverMissing("qcow2", "qemu-nbd", "qemu-utils"));
    const Expected<NbdCalls, std::string> noLibrary = loadNbd("libnbd-not-here.so.0");
    ASSERT_FALSE(noLibrary.ok());
    EXPECT_EQ(start(kDiskServer, noLibrary),
              image_reasons::serverMissing("qcow2", "libnbd", "libnbd0"));
    EXPECT_EQ(start(kDiskServer, nbd()), "");
}

// A raw image named as a qcow2 stays raw: the server is told the format, so a raw disk whose
// first sector were a qcow2 header could not make it open other files.
TEST_F(ServedImageTest, TheServerIsToldTheFormat) {
    const std::filesystem::path image = windowsDisk("qcow2", "win.qcow2");
    ServerPlan plan{
        Descriptor(::open(image.c_str(), O_RDONLY | O_CLOEXEC)), image, "raw", false, {}};
    Expected<std::unique_ptr<ServedImage>, Refusal> served = ServedImage::start(std::move(plan));
    ASSERT_TRUE(served.ok()) << served.failure().reason;
    EXPECT_EQ((*served)->size(), std::filesystem::file_size(image));
    std::string head(4, '\0');
    ASSERT_TRUE((*served)->read(0, std::span(reinterpret_cast<std::uint8_t*>(head.data()), 4)));
    EXPECT_EQ(head, "QFI\xfb");
}

// A VHDX is served in whole 512-byte blocks, which libnbd holds every request to: writes that
// start and end inside blocks reach the disk, and the bytes around them stay as they were.
TEST_F(ServedImageTest, WritesInsideBlocksReachAServerThatTakesWholeBlocks) {
    const std::filesystem::path image = windowsDisk("vhdx", "win.vhdx");
    const std::string before = testing::fileBytes(asRaw(image, "vhdx").file());
    const struct {
        std::uint64_t offset;
        std::string bytes;
    } writes[] = {{3, "abc"}, {1021, "across a block"}, {65535, "a chunk's last byte and on"}};
    {
        ServerPlan plan{
            Descriptor(::open(image.c_str(), O_RDWR | O_CLOEXEC)), image, "vhdx", true, {}};
        Expected<std::unique_ptr<ServedImage>, Refusal> served =
            ServedImage::start(std::move(plan));
        ASSERT_TRUE(served.ok()) << served.failure().reason;
        for (const auto& write : writes) {
            EXPECT_TRUE((*served)->write(
                write.offset, std::span(reinterpret_cast<const std::uint8_t*>(write.bytes.data()),
                                        write.bytes.size())));
        }
        ASSERT_TRUE((*served)->flush());
    }
    std::filesystem::remove(base() / "win.vhdx.raw");
    std::string expected = before;
    for (const auto& write : writes) {
        expected.replace(write.offset, write.bytes.size(), write.bytes);
    }
    EXPECT_TRUE(testing::fileBytes(asRaw(image, "vhdx").file()) == expected);
}

// A read-only served image is browsed as a drive other than C, and refuses writes; as drive C
// it is refused, as a read-only raw image is.
TEST_F(ServedImageTest, AReadOnlyImageIsBrowsedNotWritten) {
    folder("c");
    const std::filesystem::path image = windowsDisk("vdi", "win.vdi");
    if (!readOnlyImage(image)) {
        GTEST_SKIP() << "cannot make the image read-only here";
    }
    const std::string before = testing::fileBytes(image);
    openShell({{'C', (base() / "c").string()}, {'D', image.string()}});
    ASSERT_EQ(refusal_, "");
    ASSERT_TRUE(run("copy d:\\windows\\win.com c:\\win.com")) << said();
    EXPECT_EQ(contents(base() / "c" / "WIN.COM"), "win");
    said();
    run("copy c:\\win.com d:\\win2.com");
    EXPECT_NE(said().find("Access denied"), std::string::npos);
    shell_.reset();
    EXPECT_TRUE(testing::fileBytes(image) == before);
    openShell({{'C', image.string()}});
    EXPECT_EQ(refusal_,
              "drive C: " + image.string() + ": " + std::string(image_reasons::kReadOnlyDriveC));
}

// While TAVRO has a served image open, QEMU's tools cannot lock it; while one of them holds
// it, TAVRO refuses it with the reason it gives for a raw image.
TEST_F(ServedImageTest, TheLockKeepsEmulatorsOut) {
    folder("c");
    const std::filesystem::path image = windowsDisk("qcow2", "win.qcow2");
    openShell({{'C', (base() / "c").string()}, {'D', image.string()}});
    ASSERT_EQ(refusal_, "");
    ASSERT_TRUE(run("copy d:\\windows\\win.com c:\\win.com")) << said();
    for (const char* tool : {"qemu-io", "qemu-img"}) {
        const std::vector<std::string> arguments =
            std::string(tool) == "qemu-io"
                ? std::vector<std::string>{tool, "-f", "qcow2", "-c", "quit", image.string()}
                : std::vector<std::string>{tool, "info", image.string()};
        const testing::ToolRun emulator = runTool(arguments);
        EXPECT_NE(emulator.status, 0) << testing::toolVersion(tool);
        EXPECT_NE(emulator.output.find("lock"), std::string::npos)
            << testing::toolVersion(tool) << ":\n"
            << emulator.output;
    }
    shell_.reset();
    EXPECT_EQ(runTool({"qemu-io", "-f", "qcow2", "-c", "quit", image.string()}).status, 0);

    const pid_t emulator = ::fork();
    ASSERT_GE(emulator, 0);
    if (emulator == 0) {
        // qemu-io with no commands holds the image until its input ends.
        const int nothing = ::open("/dev/null", O_WRONLY);
        ::dup2(nothing, STDOUT_FILENO);
        ::dup2(nothing, STDERR_FILENO);
        int never[2];
        if (::pipe(never) != 0) {
            ::_exit(126);
        }
        ::dup2(never[0], STDIN_FILENO);
        ::execlp("qemu-io", "qemu-io", "-f", "qcow2", image.c_str(), nullptr);
        ::_exit(127);
    }
    // Refused once the emulator's lock is there.
    const Descriptor probe(::open(image.c_str(), O_RDONLY | O_CLOEXEC));
    bool locked = false;
    for (int attempt = 0; attempt < 1000 && !locked; ++attempt) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        locked = ::fcntl(probe.get(), F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
        if (!locked) {
            ::usleep(10000);
        }
    }
    EXPECT_TRUE(locked);
    const std::string refusal = refusalFor(image.string());
    ::kill(emulator, SIGTERM);
    ::waitpid(emulator, nullptr, 0);
    EXPECT_EQ(refusal, "drive D: " + image.string() + ": " + std::string(image_reasons::kLocked));
}

// A backing file is read only from the image's folder, when it is a regular file of the
// image's owner or of root, reached without a link, and only once in its chain; the
// refusal names the first one that fails. A good chain is read through to its base.
TEST_F(ServedImageTest, BackingFilesAreCheckedBeforeTheServerOpensThem) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user's file needs root to make";
    }
    folder("c");
    folder("elsewhere");
    const std::filesystem::path base = windowsDisk("raw", "base.img");
    const auto overlay = [&](const std::string& name, const std::string& backing,
                             const std::string& backingFormat) {
        runToolOrFail({"qemu-img", "create", "-q", "-f", "qcow2", "-u", "-b", backing, "-F",
                       backingFormat, (this->base() / name).string(), "32M"});
        return (this->base() / name).string();
    };
    const std::string mid = overlay("mid.qcow2", "base.img", "raw");
    const std::string top = overlay("top.qcow2", "mid.qcow2", "qcow2");
    openShell({{'C', (this->base() / "c").string()}, {'D', top}});
    ASSERT_EQ(refusal_, "");
    ASSERT_TRUE(run("copy d:\\windows\\win.com c:\\win.com")) << said();
    ASSERT_TRUE(run("copy c:\\win.com d:\\win2.com")) << said();
    shell_.reset();
    EXPECT_EQ(contents(this->base() / "c" / "WIN.COM"), "win");
    // Writes went to the top image alone.
    EXPECT_EQ(asRaw(top, "qcow2").read("WIN2.COM"), "win");
    EXPECT_EQ(FatDisk::existing(base, 2048 * 512).read("WIN2.COM"), std::nullopt);

    std::filesystem::copy_file(base, this->base() / "theirs.img");
    ASSERT_EQ(::chown((this->base() / "theirs.img").c_str(), 65534, 65534), 0);
    std::filesystem::create_symlink("base.img", this->base() / "link.img");
    std::filesystem::copy_file(base, this->base() / "elsewhere" / "base.img");
    const std::string outside = (this->base() / "elsewhere" / "base.img").string();
    ::mkfifo((this->base() / "fifo.img").c_str(), 0600);
    overlay("loop-b.qcow2", "loop-a.qcow2", "qcow2");
    const std::string loop = overlay("loop-a.qcow2", "loop-b.qcow2", "qcow2");
    const std::string self = overlay("self.qcow2", "self.qcow2", "qcow2");
    const std::string absolute = overlay("absolute.qcow2", base.string(), "raw");
    const struct {
        std::string image;
        std::string named;
        std::string_view why;
    } cases[] = {
        {overlay("o1.qcow2", "theirs.img", "raw"), "theirs.img", image_reasons::kBackingOtherOwner},
        {overlay("o2.qcow2", "link.img", "raw"), "link.img", image_reasons::kBackingLink},
        {overlay("o3.qcow2", outside, "raw"), outside, image_reasons::kBackingOutsideFolder},
        {overlay("o4.qcow2", "elsewhere/base.img", "raw"), "elsewhere/base.img",
         image_reasons::kBackingOutsideFolder},
        {overlay("o5.qcow2", "../base.img", "raw"), "../base.img",
         image_reasons::kBackingOutsideFolder},
        {overlay("o6.qcow2", "gone.img", "raw"), "gone.img", image_reasons::kBackingMissing},
        {overlay("o7.qcow2", "fifo.img", "raw"), "fifo.img", image_reasons::kBackingNotRegular},
        {loop, "loop-a.qcow2", image_reasons::kBackingLoops},
        {self, "self.qcow2", image_reasons::kBackingLoops},
    };
    for (const auto& hostile : cases) {
        EXPECT_EQ(refusalFor(hostile.image),
                  "drive D: " + hostile.image + ": " +
                      image_reasons::backingRefused(hostile.named, hostile.why));
    }
    // An absolute name of a file in the image's own folder is that file.
    EXPECT_EQ(refusalFor(absolute), "");
}

// A program killed after starting its server but before speaking to it takes the server with
// it: qemu-nbd would wait on for a client that never negotiated, and hold the image's locks.
// The program dies by any signal, once the server holds the image or at once, while the server
// may still be opening it (where qemu-nbd lets a SIGTERM of its own pass unheeded).
TEST_F(ServedImageTest, AServerEndsWithAProgramKilledBeforeItSpokeToIt) {
    const std::filesystem::path image = windowsDisk("qcow2", "win.qcow2");
    // Whether qemu-img can lock the image comes to be `wanted` within a time-out.
    const auto lockable = [&](bool wanted) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const bool free = runTool({"qemu-img", "info", image.string()}).status == 0;
            if (free == wanted || std::chrono::steady_clock::now() > until) {
                return free;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    // Whether some program comes to hold a lock on the image within a time-out, asked without
    // taking one: a qemu-img run to find out would take a lock itself, and a server opening the
    // image meanwhile would fail to take its own.
    const auto locked = [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const Descriptor file(::open(image.c_str(), O_RDONLY | O_CLOEXEC));
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            if (file && ::fcntl(file.get(), F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK) {
                return true;
            }
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    // Whether process `pid`, which is no child of this one, is gone or a zombie within a
    // time-out.
    const auto ended = [](pid_t pid) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            std::ifstream stat(std::filesystem::path("/proc") / std::to_string(pid) / "stat");
            std::string field;
            std::string state;
            if (!(stat >> field) || !std::getline(stat, field, ')') || !(stat >> state) ||
                state == "Z") {
                return true;
            }
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    const struct {
        const char* name;
        int signal;
        bool onceHeld;
        int rounds;
    } kills[] = {
        {"SIGKILL once the image is held", SIGKILL, true, 1},
        {"SIGKILL at once", SIGKILL, false, 4},
        {"SIGTERM at once", SIGTERM, false, 6},
        {"SIGHUP at once", SIGHUP, false, 6},
    };
    for (const auto& kill : kills) {
        for (int round = 0; round < kill.rounds; ++round) {
            SCOPED_TRACE(std::string(kill.name) + ", round " + std::to_string(round));
            std::array<int, 2> ready{};
            ASSERT_EQ(::pipe(ready.data()), 0);
            const pid_t program = ::fork();
            if (program == 0) {
                ::close(ready[0]);
                ServerPlan plan{Descriptor(::open(image.c_str(), O_RDWR | O_CLOEXEC)),
                                image,
                                "qcow2",
                                true,
                                {}};
                // The library is looked for once the server runs: the program stops there.
                static_cast<void>(ServedImage::start(std::move(plan), kDiskServer, [&] {
                    const char started = 1;
                    static_cast<void>(!::write(ready[1], &started, 1));
                    ::pause();
                    return nbd();
                }));
                ::_exit(0);
            }
            ::close(ready[1]);
            char started = 0;
            ASSERT_EQ(::read(ready[0], &started, 1), 1);
            ::close(ready[0]);
            pid_t server = 0;
            std::ifstream(std::filesystem::path("/proc") / std::to_string(program) / "task" /
                          std::to_string(program) / "children") >>
                server;
            ASSERT_GT(server, 0);
            if (kill.onceHeld) {
                EXPECT_TRUE(locked()) << "the server never took the image";
            }
            ::kill(program, kill.signal);
            ::waitpid(program, nullptr, 0);
            const bool serverEnded = ended(server);
            EXPECT_TRUE(serverEnded) << "the server lives on";
            EXPECT_TRUE(lockable(true)) << "the server still holds " << image;
            if (!serverEnded) {
                ::kill(server, SIGKILL);
                ended(server);
            }
        }
    }
}

// The File Parameters of a VHDX made by qemu-img, found through its region table and metadata
// table as the format lays them out, with the flag that says the disk has a parent set.
void markVhdxDifferencing(const std::filesystem::path& image) {
    std::string bytes = testing::fileBytes(image);
    const auto number = [&](std::size_t at, int count) {
        std::uint64_t value = 0;
        for (int index = count; index-- > 0;) {
            value =
                value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(index)]);
        }
        return value;
    };
    // GUIDs 8B7CA206-4790-4B9A-B8FE-575F050F886E and CAA16737-FA36-4D43-B3B6-33F0AA44E76B.
    const std::string metadataRegion(
        "\x06\xA2\x7C\x8B\x90\x47\x9A\x4B\xB8\xFE\x57\x5F\x05\x0F\x88\x6E", 16);
    const std::string fileParameters(
        "\x37\x67\xA1\xCA\x36\xFA\x43\x4D\xB3\xB6\x33\xF0\xAA\x44\xE7\x6B", 16);
    const std::size_t regions = 192 * 1024;
    ASSERT_EQ(bytes.substr(regions, 4), "regi");
    const std::size_t region = bytes.find(metadataRegion, regions);
    ASSERT_LT(region, regions + 64 * 1024);
    const std::size_t metadata = number(region + 16, 8);
    ASSERT_EQ(bytes.substr(metadata, 8), "metadata");
    const std::size_t item = bytes.find(fileParameters, metadata);
    ASSERT_LT(item, metadata + 64 * 1024);
    bytes[metadata + number(item + 16, 4) + 4] |= 2;
    std::ofstream(image, std::ios::binary | std::ios::trunc) << bytes;
}

// qemu-img cannot make a differencing VHDX, and qemu cannot open one: its File Parameters are
// read here, and it is refused by name, with what to do, as a differencing VHD is.
TEST_F(ServedImageTest, ADifferencingVhdxIsRefusedByName) {
    folder("c");
    const std::filesystem::path image = windowsDisk("vhdx", "win.vhdx");
    EXPECT_EQ(refusalFor(image.string()), "");
    markVhdxDifferencing(image);
    if (HasFatalFailure()) {
        return;
    }
    const testing::ToolRun info = runTool({"qemu-img", "info", "-f", "vhdx", image.string()});
    EXPECT_NE(info.status, 0) << testing::toolVersion("qemu-img") << ":\n" << info.output;
    EXPECT_EQ(refusalFor(image.string()),
              "drive D: " + image.string() + ": " + image_reasons::differencing("VHDX"));
}

}  // namespace
}  // namespace tavro
