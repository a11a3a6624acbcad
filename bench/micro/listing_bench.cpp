// SPDX-License-Identifier: MIT
// "dir > c:\files.dat " into the listing file and the scan back, over folders of 1,000 to
// 100,000 entries. The time per entry should stay flat as the folder grows.

#include <benchmark/benchmark.h>

#include <string>
#include <variant>

#include "catalogue/listing_scanner.hpp"
#include "core/program_state.hpp"
#include "core/stage.hpp"
#include "micro/bench_drive.hpp"
#include "platform/console/console.hpp"
#include "platform/dos/command_shell.hpp"
#include "platform/dos/drive_table.hpp"
#include "platform/dos/listing_file.hpp"
#include "support/headless_backend.hpp"

namespace tavro::bench {
namespace {

// Times the shell writing a folder listing into a file, first as a bare command and then as part
// of a whole scan. Both benchmarks set up the drive table, headless console and shell before the
// timed loop, and the second adds the listing file and the services that scan takes. Each
// iteration checks its outcome, so a failed run shows as an error and not as a fast time. The
// iterations are then turned into figures per entry.
DriveTable driveTableIn(const std::filesystem::path& folder) {
    return driveCAt(BenchDrive::instance().root(), folder);
}

void perEntry(benchmark::State& state, int entryCount) {
    state.SetItemsProcessed(state.iterations() * entryCount);
    // kIsRate divides the count by the elapsed time and kInvert turns that over, giving time per
    // entry: 100 iterations over 1,000 entries in 0.05 s make 2,000,000 entries a second, shown as
    // 500 ns.
    state.counters["entry"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * entryCount,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DirIntoListingFile(benchmark::State& state) {
    const int entryCount = static_cast<int>(state.range(0));
    const std::filesystem::path folder = BenchDrive::instance().folderOf(entryCount);
    HeadlessBackend backend;
    Console console(backend);
    CommandShell shell(driveTableIn(folder), console);
    for (auto _ : state) {
        const Expected<CommandOutcome> listed = shell.run("dir > c:\\files.dat ");
        // An Expected without a value must be caught first, since only one that holds an outcome
        // may be dereferenced.
        if (!listed || *listed != CommandOutcome::Done) {
            state.SkipWithError("dir failed");
            // SkipWithError only marks the run as failed; the break is what leaves the loop.
            break;
        }
    }
    perEntry(state, entryCount);
}
BENCHMARK(BM_DirIntoListingFile)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ListingAndScan(benchmark::State& state) {
    const int entryCount = static_cast<int>(state.range(0));
    const std::filesystem::path folder = BenchDrive::instance().folderOf(entryCount);
    HeadlessBackend backend;
    Console console(backend);
    CommandShell shell(driveTableIn(folder), console);
    ListingFile listing(shell);
    Services services{console, shell, listing};
    // Declared outside the loop, so each scan starts from the state the one before it left.
    ProgramState programState;
    for (auto _ : state) {
        const StageOutcome outcome = scan(programState, services, ScanPass::Regular);
        // get_if gives null when the outcome holds something other than a Stage, so that case is
        // tested before the stage is compared.
        const Stage* next = std::get_if<Stage>(&outcome);
        if (next == nullptr || *next != Stage::Redraw) {
            state.SkipWithError("the scan did not end in Redraw");
            break;
        }
        benchmark::DoNotOptimize(programState.entries.count);
    }
    perEntry(state, entryCount);
}
BENCHMARK(BM_ListingAndScan)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavro::bench
