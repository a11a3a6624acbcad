// SPDX-License-Identifier: MIT
// Building WIN2.COM from a picture in a folder of 10 or of 100,000 pictures, through the
// program's interpreter in process, right after the scan listed that folder, as the builder runs
// when the user has chosen the picture. The chosen picture has a long name: its alias is what
// the copy command names, so the look-ups need the folder's aliases. The copy is durable (fsync),
// which both sizes pay alike.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <thread>
#include <variant>

#include "actions/startup_file_builder.hpp"
#include "bench_folders.hpp"
#include "catalogue/listing_scanner.hpp"
#include "core/program_state.hpp"
#include "core/stage.hpp"
#include "platform/console/console.hpp"
#include "platform/dos/command_shell.hpp"
#include "platform/dos/listing_file.hpp"
#include "support/headless_backend.hpp"

namespace tavro::bench {
namespace {

// What fillFolder names its first long-named picture, and the alias it shows as: the first of
// its stem in byte order, in a folder of 10 as of 100,000.
constexpr const char* kChosenHostName = "holiday at the sea 000001.rle";
constexpr const char* kChosenAlias = "HOLIDA~1.RLE";

// A drive with Windows and C:\PICS of `pictures` entries, made once per size: filling 100,000
// entries takes longer than the measurement.
const std::filesystem::path& pictureDrive(int pictures) {
    static std::map<int, std::unique_ptr<ScratchFolder>> drives;
    std::unique_ptr<ScratchFolder>& drive = drives[pictures];
    if (!drive) {
        drive = std::make_unique<ScratchFolder>("tavro-build-bench");
        addWindowsInstallation(drive->path());
        fillFolder(drive->path() / "PICS", pictures);
        // A true start-up picture, as the user would choose.
        std::ifstream demo(std::filesystem::path(TAVRO_DEMO_FOLDER) / "C/PICS/WAVES.RLE",
                           std::ios::binary);
        std::ofstream(drive->path() / "PICS" / kChosenHostName, std::ios::binary) << demo.rdbuf();
        // A folder that changed within the file system clock's tick is read anew on every
        // look-up; a picture folder in use is older than that.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return drive->path();
}

void BM_BuildStartFile(benchmark::State& state) {
    const int pictures = static_cast<int>(state.range(0));
    const std::filesystem::path& drive = pictureDrive(pictures);
    HeadlessBackend backend;
    Console console(backend);
    CommandShell shell(driveCAt(drive, drive / "PICS"), console);
    ListingFile listing(shell);
    Services services{console, shell, listing};
    ProgramState scanned;
    const StageOutcome outcome = scan(scanned, services, ScanPass::Regular);
    const Stage* next = std::get_if<Stage>(&outcome);
    // In the large folder the picture lies past the 200 names the browser takes; the builder
    // is measured all the same, as if the table held it.
    if (next == nullptr || *next != Stage::Redraw) {
        state.SkipWithError("the scan did not end in Redraw");
        return;
    }
    scanned.windowsDrive.assign(1, 'C');
    scanned.chosenPicture = kChosenAlias;
    for (auto _ : state) {
        ProgramState programState = scanned;
        // The information page and the closing screen each wait for a key.
        backend.pushKey("x");
        backend.pushKey("x");
        const Ending ending = build(programState, services);
        if (ending.exitStatus != 0 || ending.failure) {
            state.SkipWithError("WIN2.COM was not written");
            break;
        }
    }
}
BENCHMARK(BM_BuildStartFile)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tavro::bench
