// SPDX-License-Identifier: MIT
// tavro_bench_pty [--short] PROGRAM MINIMAL_CURSES FLOOR_LISTING [MEASURE,...]
//
// MEASUREs (all when none is given): bytes, preview, startup, memory, folders, reads, step, idle,
// images.
//
// Runs the program on a pty through libvterm and prints one "name=value" line per figure:
// the bytes of the first full browser frame, of one Down key and of a step into a folder, the
// start-up time to the first full frame next to the minimal ncursesw program's, the CPU used
// while waiting for a key, the peak memory while browsing a folder of 100,000 entries next to
// the minimal program's, the time to open that folder next to the C floor program's, the first
// frame in an empty folder below it next to one below a folder of 1,000 entries (started there,
// and stepped into inside a running program), the folder reads that opening a long-named folder
// below it takes (through strace), the time and bytes of a picture's preview (F4), and with
// drive C a raw disk image against the same disk as qcow2 (served by qemu-nbd): the start-up,
// and Enter on a picture to the page that follows WIN2.COM's writing. With
// --short every measure runs once on small folders, only to show that it still works.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_folders.hpp"
#include "e2e/drive_fixture.hpp"
#include "e2e/pty_harness.hpp"
#include "support/fat_disk.hpp"

namespace {

using namespace std::chrono_literals;
using tavro::e2e::CellColors;
using tavro::e2e::LaunchOptions;
using tavro::e2e::PtySession;
using Clock = std::chrono::steady_clock;

constexpr CellColors kHighlighted{1, 7};
constexpr CellColors kDirectory{8, 0};
// How many runs and how large the folders: the measurement, or with --short one run of each
// on small folders, which only shows that every step still works.
struct Plan {
    int startupRuns = 21;
    std::chrono::milliseconds idleTime = 10s;
    int bigFolderEntries = 100000;
    int smallParentEntries = 1000;
    int openRuns = 5;
    int emptyFolderRuns = 9;
    int stepRuns = 9;
    int previewRuns = 9;
    int imageEntries = 5000;
};
constexpr Plan kShortPlan{1, 500ms, 2000, 100, 1, 1, 1, 1, 100};
Plan gPlan;

std::string gProgram;
std::string gFloorListing;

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

// A drive with Windows and C:\PICS holding `entries` entries, an empty folder EMPTY and a
// long-named folder, as a large picture folder with a few folders of its own would.
struct PictureDrive {
    tavro::bench::ScratchFolder folder{"tavro-bench-pics"};
    explicit PictureDrive(int entries) {
        tavro::bench::addWindowsInstallation(folder.path());
        tavro::bench::fillFolder(pics(), entries);
        std::filesystem::create_directory(pics() / "EMPTY");
        std::filesystem::create_directory(pics() / kLongFolder);
    }
    std::filesystem::path pics() const { return folder.path() / "PICS"; }
    static constexpr const char* kLongFolder = "Holiday pictures";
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

// Fork to the first full frame's last byte, in milliseconds, the spawn included: the clock
// starts just before the harness forks and stops when the read that completes the frame has
// gone through the emulator. The least of 21 runs each, the two programs taking turns: the
// least is the run that no other process on the machine got in the way of.
void startup(const SmallDrive& drive) {
    const tavro::bench::ScratchFolder empty("tavro-bench-empty");
    std::vector<double> ours;
    std::vector<double> reference;
    for (int run = 0; run < gPlan.startupRuns; ++run) {
        {
            useBinary(gProgram);
            PtySession session(onDrive(drive.folder.path(), drive.folder.path()));
            if (!session.waitFor([&] { return browserComplete(session, "PICTURE<DIR>"); }, 10s)) {
                fail("no full frame in time");
            }
            ours.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - session.forkedAt())
                    .count());
        }
        {
            useBinary(gMinimalCurses);
            PtySession session(inEmptyFolder(empty));
            if (!session.waitFor([&] { return minimalComplete(session); }, 10s)) {
                fail("no full frame in time");
            }
            reference.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - session.forkedAt())
                    .count());
        }
    }
    std::printf("startup_ours_ms=%.3f\n", *std::min_element(ours.begin(), ours.end()));
    std::printf("startup_reference_ms=%.3f\n",
                *std::min_element(reference.begin(), reference.end()));
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The demo drive's tree and a folder MANY of `entries` entries on the FAT16 partition of a
// 64 MiB disk, as a raw image and as the qcow2 image that qemu-img makes of it.
struct ImageDrives {
    tavro::bench::ScratchFolder folder{"tavro-bench-images"};
    std::filesystem::path raw = folder.path() / "win31.img";
    std::filesystem::path qcow2 = folder.path() / "win31.qcow2";
    explicit ImageDrives(int entries) {
        const tavro::e2e::DemoDrive demo;
        const std::filesystem::path many = folder.path() / "MANY";
        tavro::bench::fillFolder(many, entries);
        const tavro::testing::FatDisk disk = tavro::testing::FatDisk::partitioned(
            raw, 64, "label: dos\n2048,,6\n", 2048, 129024, {"-F", "16", "-n", "WIN31"});
        for (const std::filesystem::path& top :
             {demo.root() / "WINDOWS", demo.root() / "PICS", many}) {
            tavro::testing::runToolOrFail(
                {"mcopy", "-s", "-i", disk.mtoolsImage(), top.string(), "::"});
        }
        std::filesystem::remove_all(many);
        tavro::testing::runToolOrFail(
            {"qemu-img", "convert", "-f", "raw", "-O", "qcow2", raw.string(), qcow2.string()});
    }
};

// The panel of `path` drawn whole: its path line, the first entry highlighted, and the panel's
// bottom border, which is drawn last.
bool browsingImage(const PtySession& session, std::string_view path) {
    if (session.textAt(3, 15, 7 + path.size()) != "PATH = " + std::string(path) ||
        session.colorsAt(6, 5) != kHighlighted) {
        return false;
    }
    for (int row = 7; row <= 25; ++row) {
        if (session.textAt(row, 2, 1) == "╚") {
            return true;
        }
    }
    return false;
}

LaunchOptions onImage(const std::filesystem::path& image) {
    LaunchOptions options;
    options.environment["TAVRO_DRIVE_C"] = image.string();
    options.workingDirectory = image.parent_path();
    return options;
}

// From the key that ends the program as a user ends it: its closing prompt answered, and its
// end, which waits for the disk server to let go of the image before the next run opens it (a
// killed program's server would still hold it for a moment).
void endsWhole(PtySession& session) {
    if (!session.waitForText(18, 30, "<PRESS ANY KEY>")) {
        fail("no closing prompt:", session.screenText());
    }
    session.typeCharacter('x');
    if (!session.waitExit(10s)) {
        fail("the program did not end:", session.screenText());
    }
}

void showsRoot(PtySession& session) {
    if (!session.waitFor([&] { return browsingImage(session, "C:\\"); }, 10s)) {
        fail("no frame on the image:", session.screenText());
    }
}

// One program: fork to the first full frame, then Enter on MANY to its full frame; and the
// whole process from fork to that frame.
struct ListingRun {
    double startup;
    double enter;
    double whole;
};
ListingRun listingRun(const std::filesystem::path& image) {
    PtySession session(onImage(image));
    showsRoot(session);
    const double startup = millisecondsSince(session.forkedAt());
    const Clock::time_point enter = Clock::now();
    session.pressKey(VTERM_KEY_ENTER);
    if (!session.waitFor([&] { return browsingImage(session, "C:\\MANY\\"); }, 10s)) {
        fail("Enter did not open MANY:", session.screenText());
    }
    const ListingRun run{startup, millisecondsSince(enter), millisecondsSince(session.forkedAt())};
    session.pressFunctionKey(3);
    endsWhole(session);
    return run;
}

// Another: Enter on C:\PICS\SUNSET.RLE to the information page that comes once WIN2.COM is
// written (the copy and its flushes).
double copyRun(const std::filesystem::path& image) {
    PtySession session(onImage(image));
    showsRoot(session);
    session.pressKey(VTERM_KEY_DOWN);
    if (!session.waitFor([&] { return session.colorsAt(7, 5) == kHighlighted; })) {
        fail("PICS is not highlighted:", session.screenText());
    }
    session.pressKey(VTERM_KEY_ENTER);
    if (!session.waitFor([&] { return browsingImage(session, "C:\\PICS\\"); })) {
        fail("Enter did not open PICS:", session.screenText());
    }
    for (int step = 0; step < 4; ++step) {
        session.pressKey(VTERM_KEY_DOWN);
    }
    if (!session.waitFor([&] { return session.colorsAt(10, 5) == kHighlighted; })) {
        fail("SUNSET is not highlighted:", session.screenText());
    }
    const Clock::time_point enter = Clock::now();
    session.pressKey(VTERM_KEY_ENTER);
    if (!session.waitForText(2, 35, "TAVRO V1.0", 10s)) {
        fail("no page after the copy:", session.screenText());
    }
    const double written = millisecondsSince(enter);
    session.typeCharacter(' ');
    endsWhole(session);
    return written;
}

// The two images take turns; the least and the median of each figure.
void images() {
    useBinary(gProgram);
    const ImageDrives drives(gPlan.imageEntries);
    std::map<std::string, std::vector<double>> figures;
    for (int run = 0; run < gPlan.startupRuns; ++run) {
        for (const auto& [name, image] : {std::pair{"raw", drives.raw}, {"qcow2", drives.qcow2}}) {
            const ListingRun listing = listingRun(image);
            figures[std::string("image_startup_") + name].push_back(listing.startup);
            figures[std::string("image_enter_many_") + name].push_back(listing.enter);
            figures[std::string("image_whole_many_") + name].push_back(listing.whole);
            figures[std::string("image_copy_") + name].push_back(copyRun(image));
        }
    }
    for (const auto& [name, values] : figures) {
        std::printf("%s_least_ms=%.3f\n%s_median_ms=%.3f\n", name.c_str(),
                    *std::min_element(values.begin(), values.end()), name.c_str(), median(values));
    }
}

void idleCpu(const SmallDrive& drive) {
    useBinary(gProgram);
    PtySession session(onDrive(drive.folder.path(), drive.folder.path()));
    if (!session.waitFor([&] { return browserComplete(session, "PICTURE<DIR>"); }, 10s)) {
        fail("no full frame in time");
    }
    settle(session);
    const long long before = cpuNanoseconds(session.pid());
    std::this_thread::sleep_for(gPlan.idleTime);
    const long long after = cpuNanoseconds(session.pid());
    // A program that ended while we slept would read as idle.
    session.drainOutput();
    if (before < 0 || after < 0 || !browserComplete(session, "PICTURE<DIR>")) {
        fail("the program did not keep waiting for a key");
    }
    std::printf("idle_cpu_ms=%.3f\n", static_cast<double>(after - before) / 1e6);
}

void peakMemory(const PictureDrive& large) {
    useBinary(gProgram);
    PtySession session(onDrive(large.folder.path(), large.pics()));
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

// Fork to the first full frame of the program started in `current`, in milliseconds.
double firstFrame(const PictureDrive& drive, const std::filesystem::path& current) {
    useBinary(gProgram);
    PtySession session(onDrive(drive.folder.path(), current));
    const auto start = Clock::now();
    if (!session.waitFor([&] { return browserComplete(session, ".<DIR>"); }, 120s)) {
        fail("no browser frame:", session.screenText());
    }
    return millisecondsSince(start);
}

// The C floor's listing of the same folder into the drive's listing file, in milliseconds.
double floorListing(const PictureDrive& drive) {
    const std::string folder = drive.pics().string();
    const std::string listing = (drive.folder.path() / "FILES.DAT").string();
    char* arguments[] = {gFloorListing.data(), const_cast<char*>(folder.c_str()),
                         const_cast<char*>(listing.c_str()), nullptr};
    const auto start = Clock::now();
    pid_t child = 0;
    int status = 0;
    if (posix_spawn(&child, gFloorListing.c_str(), nullptr, nullptr, arguments, environ) != 0 ||
        waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fail("the floor listing failed");
    }
    return millisecondsSince(start);
}

// Opening C:\PICS of 100,000 entries: the program to its first full frame against the C floor,
// taking turns; then the first frame in C:\PICS\EMPTY below it against one below a folder of
// 1,000 entries.
void largeFolders(const PictureDrive& large) {
    std::vector<double> ours;
    std::vector<double> floor;
    for (int run = 0; run < gPlan.openRuns; ++run) {
        ours.push_back(firstFrame(large, large.pics()));
        floor.push_back(floorListing(large));
    }
    std::printf("open_large_ours_ms=%.3f\n", median(ours));
    std::printf("open_large_floor_ms=%.3f\n", median(floor));
    std::fflush(stdout);

    const PictureDrive small(gPlan.smallParentEntries);
    std::vector<double> belowLarge;
    std::vector<double> belowSmall;
    for (int run = 0; run < gPlan.emptyFolderRuns; ++run) {
        belowLarge.push_back(firstFrame(large, large.pics() / "EMPTY"));
        belowSmall.push_back(firstFrame(small, small.pics() / "EMPTY"));
    }
    std::printf("empty_below_large_ms=%.3f\n", median(belowLarge));
    std::printf("empty_below_small_ms=%.3f\n", median(belowSmall));
}

// C:\PICS holding `entries` pictures (half of them long names that need aliases) and one
// folder, EMPTY, which the listing puts first, as entry 3 after "." and "..".
struct StepDrive {
    tavro::bench::ScratchFolder folder{"tavro-bench-step"};
    explicit StepDrive(int entries) {
        tavro::bench::addWindowsInstallation(folder.path());
        std::filesystem::create_directories(pics() / "EMPTY");
        char name[64];
        for (int index = 0; index < entries; ++index) {
            std::snprintf(name, sizeof name,
                          index % 2 == 1 ? "holiday at the sea %06d.rle" : "P%07d.RLE", index);
            std::ofstream(pics() / name).put('x');
        }
    }
    std::filesystem::path pics() const { return folder.path() / "PICS"; }
};

// The program started in C:\PICS and browsing: Down, Down to EMPTY, and Enter.
struct SteppingSession {
    explicit SteppingSession(const StepDrive& drive)
        : session(onDrive(drive.folder.path(), drive.pics())) {
        if (!session.waitFor([&] { return inPics(); }, 120s)) {
            fail("no browser frame for PICS:", session.screenText());
        }
    }
    bool inPics() const {
        return session.textAt(3, 15, 15) == "PATH = C:\\PICS\\" &&
               browserComplete(session, ".<DIR>");
    }
    bool inEmpty() const {
        return session.textAt(3, 15, 21) == "PATH = C:\\PICS\\EMPTY\\" &&
               browserComplete(session, ".<DIR>");
    }
    // Enter on EMPTY to its full frame, in milliseconds; then back up to PICS for the next.
    double step() {
        session.pressKey(VTERM_KEY_DOWN);
        session.pressKey(VTERM_KEY_DOWN);
        if (!session.waitFor([&] {
                return session.textAt(8, 5, 10) == "EMPTY<DIR>" &&
                       session.colorsAt(8, 5) == kHighlighted;
            })) {
            fail("the highlight did not reach EMPTY:", session.screenText());
        }
        settle(session);
        // The other program's last step wrote a listing of its own: its pages go to the disk
        // now, not while this step is timed.
        ::sync();
        session.pressKey(VTERM_KEY_ENTER);
        const auto start = Clock::now();
        if (!session.waitFor([&] { return inEmpty(); }, 10s)) {
            fail("Enter did not open EMPTY:", session.screenText());
        }
        const double took = millisecondsSince(start);
        settle(session);
        // "..", entry 2.
        session.pressKey(VTERM_KEY_DOWN);
        session.pressKey(VTERM_KEY_ENTER);
        if (!session.waitFor([&] { return inPics(); }, 60s)) {
            fail("'..' did not lead back to PICS:", session.screenText());
        }
        settle(session);
        return took;
    }
    PtySession session;
};

// Stepping into an empty folder inside a running program, below a folder of 100,000 entries
// against below one of 1,000; the two programs take turns, each step after the big folder's
// listing was read again.
void stepIntoEmpty() {
    const StepDrive large(gPlan.bigFolderEntries);
    const StepDrive small(gPlan.smallParentEntries);
    useBinary(gProgram);
    SteppingSession belowLarge(large);
    SteppingSession belowSmall(small);
    std::vector<double> largeSteps;
    std::vector<double> smallSteps;
    for (int run = 0; run < gPlan.stepRuns; ++run) {
        largeSteps.push_back(belowLarge.step());
        smallSteps.push_back(belowSmall.step());
    }
    std::printf("step_below_large_ms=%.3f\n", median(largeSteps));
    std::printf("step_below_small_ms=%.3f\n", median(smallSteps));
}

// The program's process below strace, which the session started.
pid_t tracedChild(pid_t tracer) {
    std::ifstream children("/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) +
                           "/children");
    pid_t child = 0;
    children >> child;
    return child;
}

// Every folder read (a descriptor of its own on ".", then getdents64 to the end) while the
// program starts in a long-named folder below the large one: each of the four commands before
// the first frame walks through the large folder, whose alias table only a whole reading gives.
void folderReads(const PictureDrive& large) {
    const tavro::bench::ScratchFolder traces("tavro-bench-trace");
    const std::string trace = (traces.path() / "trace").string();
    useBinary(gProgram);
    LaunchOptions options = onDrive(large.folder.path(), large.pics() / PictureDrive::kLongFolder);
    options.launcher = {"strace", "-f", "-qq", "-o", trace, "-e", "trace=openat,getdents64"};
    {
        PtySession session(options);
        if (!session.waitFor([&] { return browserComplete(session, ".<DIR>"); }, 120s)) {
            fail("no browser frame under strace:", session.screenText());
        }
        settle(session);
        // The program ends as on a hang-up; strace then ends with it.
        kill(tracedChild(session.pid()), SIGTERM);
        session.waitExit(10000ms);
    }
    std::ifstream in(trace);
    std::string line;
    std::map<std::string, int> callsByDescriptor;
    std::vector<int> callsPerRead;
    int getdents = 0;
    while (std::getline(in, line)) {
        const std::size_t own = line.find("openat(");
        if (own != std::string::npos &&
            line.find(", \".\", O_RDONLY|O_CLOEXEC|O_DIRECTORY)") != std::string::npos) {
            const std::size_t equals = line.rfind("= ");
            callsByDescriptor[line.substr(equals + 2)] = static_cast<int>(callsPerRead.size());
            callsPerRead.push_back(0);
            continue;
        }
        const std::size_t call = line.find("getdents64(");
        if (call != std::string::npos) {
            ++getdents;
            const std::string descriptor = line.substr(call + 11, line.find(',', call) - call - 11);
            const auto read = callsByDescriptor.find(descriptor);
            if (read != callsByDescriptor.end()) {
                ++callsPerRead[static_cast<std::size_t>(read->second)];
            }
        }
    }
    // The large folder takes over a hundred calls to read; the small ones take two.
    const long largeReads = std::count_if(callsPerRead.begin(), callsPerRead.end(),
                                          [](int calls) { return calls > 20; });
    std::printf("folder_reads=%zu\n", callsPerRead.size());
    std::printf("large_folder_reads=%ld\n", largeReads);
    std::printf("getdents_calls=%d\n", getdents);
}

// F4 on a true start-up picture: the time from the key to the preview's facts on row 25 and
// the bytes the preview frame takes, on xterm-256color.
void preview() {
    const tavro::e2e::DemoDrive drive;
    useBinary(gProgram);
    PtySession session(onDrive(drive.root(), drive.root() / "PICS"));
    // ".", "..", CASTLE.RLE, ...
    const auto onCastle = [&] {
        return session.textAt(8, 5, 6) == "CASTLE" && session.colorsAt(8, 5) == kHighlighted &&
               session.textAt(1, 32, 10) == "TAVRO V1.2" && session.textAt(10, 69, 1) == "╝";
    };
    if (!session.waitFor([&] { return session.textAt(8, 5, 6) == "CASTLE"; }, 10s)) {
        fail("no CASTLE in PICS:", session.screenText());
    }
    session.pressKey(VTERM_KEY_DOWN);
    session.pressKey(VTERM_KEY_DOWN);
    if (!session.waitFor(onCastle, 10s)) {
        fail("the highlight did not reach CASTLE:", session.screenText());
    }
    settle(session);
    std::vector<double> times;
    std::size_t frameBytes = 0;
    for (int run = 0; run < gPlan.previewRuns; ++run) {
        const std::size_t before = session.bytesReceived();
        session.pressFunctionKey(4);
        const auto start = Clock::now();
        if (!session.waitFor([&] { return session.textAt(25, 1, 20) == "CASTLE.RLE  640x480 "; },
                             10s)) {
            fail("no preview of CASTLE:", session.screenText());
        }
        times.push_back(millisecondsSince(start));
        settle(session);
        if (run == 0) {
            frameBytes = session.bytesReceived() - before;
        }
        session.pressFunctionKey(3);
        if (!session.waitFor(onCastle, 10s)) {
            fail("the browser did not come back on CASTLE:", session.screenText());
        }
        settle(session);
    }
    std::printf("preview_ms=%.3f\n", median(times));
    std::printf("preview_bytes=%zu\n", frameBytes);
}

}  // namespace

int main(int argumentCount, char** arguments) {
    if (argumentCount >= 2 && std::string_view(arguments[1]) == "--short") {
        gPlan = kShortPlan;
        --argumentCount;
        ++arguments;
    }
    if (argumentCount != 4 && argumentCount != 5) {
        std::fprintf(stderr,
                     "usage: tavro_bench_pty [--short] PROGRAM MINIMAL_CURSES "
                     "FLOOR_LISTING [MEASURE,...]\n");
        return 2;
    }
    gProgram = std::filesystem::absolute(arguments[1]).string();
    gMinimalCurses = std::filesystem::absolute(arguments[2]).string();
    gFloorListing = std::filesystem::absolute(arguments[3]).string();
    const std::string measures = argumentCount == 5 ? "," + std::string(arguments[4]) + "," : "";
    const auto wanted = [&](const char* measure) {
        return measures.empty() ||
               measures.find("," + std::string(measure) + ",") != std::string::npos;
    };
    try {
        SmallDrive drive;
        if (wanted("bytes")) {
            wireBytes(drive);
            std::fflush(stdout);
        }
        if (wanted("preview")) {
            preview();
            std::fflush(stdout);
        }
        if (wanted("startup")) {
            startup(drive);
            std::fflush(stdout);
        }
        if (wanted("memory") || wanted("folders") || wanted("reads")) {
            const PictureDrive large(gPlan.bigFolderEntries);
            if (wanted("memory")) {
                peakMemory(large);
                std::fflush(stdout);
            }
            if (wanted("folders")) {
                largeFolders(large);
                std::fflush(stdout);
            }
            if (wanted("reads")) {
                folderReads(large);
                std::fflush(stdout);
            }
        }
        if (wanted("step")) {
            stepIntoEmpty();
            std::fflush(stdout);
        }
        if (wanted("idle")) {
            idleCpu(drive);
            std::fflush(stdout);
        }
        if (wanted("images")) {
            images();
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tavro_bench_pty: %s\n", error.what());
        return 1;
    }
    return 0;
}
