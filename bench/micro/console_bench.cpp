// SPDX-License-Identifier: MIT
// Console writes: a browser-like page of 45 placed entries, and line output that scrolls.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/console/console.hpp"
#include "support/headless_backend.hpp"

namespace tavro::bench {
namespace {

void BM_ConsolePlacedEntries(benchmark::State& state) {
    HeadlessBackend backend;
    Console console(backend);
    for (auto _ : state) {
        console.clearScreen();
        // Fills three columns of 15 rows, column by column: index 17 lands on row 6 + 2 = 8,
        // column 5 + 15 = 20. Colours and text change with every entry, so no two neighbours in a
        // column share them.
        for (int index = 0; index < 45; ++index) {
            console.moveTo(6 + index % 15, 5 + 15 * (index / 15));
            console.setColors(index % 2 == 0 ? 8 : 15, 0);
            console.writeLine(index % 2 == 0 ? "ARCHIVE<DIR>" : "SUNSET");
        }
        console.flush();
    }
    // Counts entries, not pages, so the rate reads as entries per second.
    state.SetItemsProcessed(state.iterations() * 45);
}
BENCHMARK(BM_ConsolePlacedEntries);

void BM_ConsoleScrollingLines(benchmark::State& state) {
    HeadlessBackend backend;
    Console console(backend);
    const std::string line = "P1000000 RLE            740 06-14-93  10:12a";
    // Nothing clears the screen or moves the cursor back between iterations, so each batch
    // continues where the last one ended.
    for (auto _ : state) {
        for (int index = 0; index < 100; ++index) {
            console.writeLine(line);
        }
        console.flush();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_ConsoleScrollingLines);

}  // namespace
}  // namespace tavro::bench
