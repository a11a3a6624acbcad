// SPDX-License-Identifier: MIT
// The alias mapper over one folder's names, half of them long.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/host/detail/folder_listing.hpp"
#include "platform/host/detail/short_names.hpp"

namespace tavro::bench {
namespace {

std::vector<std::string> folderNames(int count) {
    static const char* const kStems[] = {"holiday at the sea", "Mountain lake",
                                         "sunset over harbour", "family portrait"};
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        if (index % 2 == 1) {
            // Halving the odd index steps through all four stems: 1, 3, 5, 7 give 0, 1, 2, 3,
            // where index % 4 alone would give just 1 and 3. The index at the end keeps names that
            // share a stem distinct.
            names.push_back(std::string(kStems[(index / 2) % 4]) + " " + std::to_string(index) +
                            ".rle");
        } else {
            // Even indexes get names that already fit 8.3, such as P1000000.RLE for 0.
            std::string name = std::to_string(1000000 + index);
            name.insert(name.begin(), 'P');
            names.push_back(name + ".RLE");
        }
    }
    return names;
}

void BM_AssignDosNames(benchmark::State& state) {
    // Built before the loop, so that only the mapping and the release of its result are timed.
    const std::vector<std::string> names = folderNames(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<std::string> dosNames = folderDosNames(names);
        benchmark::DoNotOptimize(dosNames.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AssignDosNames)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavro::bench
