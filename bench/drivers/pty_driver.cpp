// tavro_bench_pty PROGRAM MINIMAL_CURSES
//
// Runs the program on a pty through libvterm and prints one "name=value" line per figure:
// the bytes of the first full browser frame, of one Down key and of a step into a folder, the
// start-up time to the first full frame next to the minimal ncursesw program's, the CPU used
// while waiting for a key, and the peak memory while browsing a folder of 100,000 entries next
// to the minimal program's.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_folders.hpp"
#include "e2e/pty_harness.hpp"

namespace {

using namespace std::chrono_literals;
using tavro::e2e::CellColors;
using tavro::e2e::LaunchOptions;
using tavro::e2e::PtySession;
using Clock = std::chrono::steady_clock;

constexpr CellColors kHighlighted{1, 7};
constexpr CellColors kDirectory{8, 0};
constexpr int kStartupRuns = 15;
constexpr auto kIdleTime = 10s;
constexpr int kBigFolderEntries = 100000;

std::string gProgram;

// Thrown rather than exiting, so that the scratch drives are removed on the way out.
[[noreturn]] void fail(const char* what, const std::string& screen = "") {
    throw std::runtime_error(screen.empty() ? std::string(what)
                                            : std::string(what) + "\n" + screen);
}
std::string gMinimalCurses;

// The whole browser is there once the title, the first entry highlighted and the panel's last
// corner (the last cell drawn) show.
bool browserComplete(const PtySession& session, std::string_view firstEntry) {
    return session.textAt(1, 32, 10) == "TAVRO V1.2" &&
           session.textAt(6, 5, firstEntry.size()) == firstEntry &&
           session.colorsAt(6, 5) == kHighlighted && session.textAt(10, 69, 1) == "╝";
}

bool minimalComplete(const PtySession& session) {
    return session.textAt(25, 1, 5) == "READY";
}

// Output that is still on its way after the condition held is counted too.
void settle(PtySession& session) {
    session.waitFor([] { return false; }, 150ms);
}

LaunchOptions onDrive(const std::filesystem::path& root, const std::filesystem::path& folder) {
    LaunchOptions options;
    options.workingDirectory = folder;
    options.environment["TAVRO_DRIVE_C"] = root.string();
    return options;
}

// The minimal program runs in an empty folder, so that the harness's look at the drives before
// and after each run costs next to nothing for it too.
LaunchOptions inEmptyFolder(const tavro::bench::ScratchFolder& folder) {
    return onDrive(folder.path(), folder.path());
}

void useBinary(const std::string& binary) {
    setenv("TAVRO_BINARY", binary.c_str(), 1);
}

// A drive whose root holds two folders with seven-letter names, so that one Down key moves
// the highlight between two 12-character entries (PICTURE<DIR> and WINDOWS<DIR>).
struct SmallDrive {
    tavro::bench::ScratchFolder folder{"tavro-bench-drive"};
    SmallDrive() {
        tavro::bench::addWindowsInstallation(folder.path());
        tavro::bench::fillFolder(folder.path() / "PICTURE", 4);
    }
};

long statusKibibytes(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::atol(line.c_str() + field.size() + 1);
        }
    }
    return -1;
}

// Nanoseconds the process has run on a CPU, from the scheduler's own account.
long long cpuNanoseconds(pid_t pid) {
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    long long onCpu = -1;
    if (schedstat >> onCpu) {
        return onCpu;
    }
    // Without schedstat: user and system clock ticks from stat.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(nameEnd + 2));
    std::string field;
    long long ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14 || index == 15) {
            ticks += std::atoll(field.c_str());
        }
    }
    return ticks * (1000000000LL / sysconf(_SC_CLK_TCK));
}

void wireBytes(const SmallDrive& drive) {
    useBinary(gProgram);
    PtySession session(onDrive(drive.folder.path(), drive.folder.path()));
    if (!session.waitFor([&] { return browserComplete(session, "PICTURE<DIR>"); }, 10s)) {
        fail("no browser frame:", session.screenText());
    }
    settle(session);
    const std::size_t firstFrame = session.bytesReceived();
    session.pressKey(VTERM_KEY_DOWN);
    if (!session.waitFor([&] {
            return session.colorsAt(7, 5) == kHighlighted && session.colorsAt(6, 5) == kDirectory;
        })) {
        fail("the Down key did not move the highlight");
    }
    settle(session);
    const std::size_t afterDown = session.bytesReceived();

    // A step into a folder: Enter on PICTURE, its "cd" and "dir", and PICTURE's frame.
    session.pressKey(VTERM_KEY_UP);
    if (!session.waitFor([&] { return session.colorsAt(6, 5) == kHighlighted; })) {
        fail("the Up key did not move the highlight");
    }
    settle(session);
    const std::size_t beforeEnter = session.bytesReceived();
    session.pressKey(VTERM_KEY_ENTER);
    if (!session.waitFor([&] {
            return session.textAt(3, 15, 17) == "PATH = C:\\PICTURE" &&
                   browserComplete(session, ".<DIR>");
        })) {
        fail("Enter did not open PICTURE:", session.screenText());
    }
    settle(session);
    std::printf("first_frame_bytes=%zu\n", firstFrame);
    std::printf("down_key_bytes=%zu\n", afterDown - firstFrame);
    std::printf("enter_folder_bytes=%zu\n", session.bytesReceived() - beforeEnter);
    // What the program needs on a folder of two entries: the floor under the big folder's peak.
    std::printf("peak_small_kib=%ld\n", statusKibibytes(session.pid(), "VmHWM"));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Fork to first full frame, in milliseconds; the two programs take turns so that a noisy
// moment hits both. The clock starts when the session is made: its look at the drives comes
// before the fork, and after it only the emulator is set up.
void startup(const SmallDrive& drive) {
    const tavro::bench::ScratchFolder empty("tavro-bench-empty");
    std::vector<double> ours;
    std::vector<double> reference;
    for (int run = 0; run < kStartupRuns; ++run) {
        {
            useBinary(gProgram);
            PtySession session(onDrive(drive.folder.path(), drive.folder.path()));
            const auto start = Clock::now();
            if (!session.waitFor([&] { return browserComplete(session, "PICTURE<DIR>"); }, 10s)) {
                fail("no full frame in time");
            }
            ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        {
            useBinary(gMinimalCurses);
            PtySession session(inEmptyFolder(empty));
            const auto start = Clock::now();
            if (!session.waitFor([&] { return minimalComplete(session); }, 10s)) {
                fail("no full frame in time");
            }
            reference.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    std::printf("startup_ours_ms=%.3f\n", median(ours));
    std::printf("startup_reference_ms=%.3f\n", median(reference));
}

void idleCpu(const SmallDrive& drive) {
    useBinary(gProgram);
    PtySession session(onDrive(drive.folder.path(), drive.folder.path()));
    if (!session.waitFor([&] { return browserComplete(session, "PICTURE<DIR>"); }, 10s)) {
        fail("no full frame in time");
    }
    settle(session);
    const long long before = cpuNanoseconds(session.pid());
    std::this_thread::sleep_for(kIdleTime);
    const long long after = cpuNanoseconds(session.pid());
    // A program that ended while we slept would read as idle.
    session.drainOutput();
    if (before < 0 || after < 0 || !browserComplete(session, "PICTURE<DIR>")) {
        fail("the program did not keep waiting for a key");
    }
    std::printf("idle_cpu_ms=%.3f\n", static_cast<double>(after - before) / 1e6);
}

void peakMemory() {
    tavro::bench::ScratchFolder drive("tavro-bench-big");
    tavro::bench::addWindowsInstallation(drive.path());
    const std::filesystem::path big = drive.path() / "BIG";
    tavro::bench::fillFolder(big, kBigFolderEntries);

    useBinary(gProgram);
    PtySession session(onDrive(drive.path(), big));
    if (!session.waitFor([&] { return browserComplete(session, ".<DIR>"); }, 60s)) {
        fail("no browser frame for BIG:", session.screenText());
    }
    // Browse a little: down the first column, then to the top of the second.
    session.pressKey(VTERM_KEY_DOWN);
    session.pressKey(VTERM_KEY_DOWN);
    session.pressKey(VTERM_KEY_RIGHT);
    if (!session.waitFor([&] { return session.colorsAt(6, 20) == kHighlighted; }, 10s)) {
        fail("the highlight did not move in BIG");
    }
    settle(session);
    std::printf("peak_ours_kib=%ld\n", statusKibibytes(session.pid(), "VmHWM"));

    useBinary(gMinimalCurses);
    const tavro::bench::ScratchFolder empty("tavro-bench-empty");
    PtySession reference(inEmptyFolder(empty));
    if (!reference.waitFor([&] { return minimalComplete(reference); }, 10s)) {
        fail("no full frame in time");
    }
    settle(reference);
    std::printf("peak_reference_kib=%ld\n", statusKibibytes(reference.pid(), "VmHWM"));
}

}  // namespace

int main(int argumentCount, char** arguments) {
    if (argumentCount != 3) {
        std::fprintf(stderr, "usage: tavro_bench_pty PROGRAM MINIMAL_CURSES\n");
        return 2;
    }
    gProgram = std::filesystem::absolute(arguments[1]).string();
    gMinimalCurses = std::filesystem::absolute(arguments[2]).string();
    try {
        SmallDrive drive;
        wireBytes(drive);
        std::fflush(stdout);
        startup(drive);
        std::fflush(stdout);
        peakMemory();
        std::fflush(stdout);
        idleCpu(drive);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tavro_bench_pty: %s\n", error.what());
        return 1;
    }
    return 0;
}
