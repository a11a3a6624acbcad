// SPDX-License-Identifier: MIT
// The key decoder over the byte sequences of several terminals, fed whole and one byte at a
// time (a slow link delivers keys byte by byte).

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "platform/console/key_decoder.hpp"

namespace tavro::bench {
namespace {

// Arrows, F1-F3 in xterm, rxvt and Linux console spellings, Enter and a few letters.
constexpr std::string_view kKeys =
    "\x1b[A\x1b[B\x1bOA\x1bOB\x1b[C\x1b[D\x1bOP\x1b[11~\x1b[[A\x1bOQ\x1b[12~\x1b[[B"
    "\x1bOR\x1b[13~\x1b[[C\r abc\x1b[1;5A\x1b[6~\x1b[5~";

void BM_KeyDecoderWhole(benchmark::State& state) {
    KeyDecoder decoder;
    std::size_t keys = 0;
    for (auto _ : state) {
        decoder.feed(kKeys);
        while (decoder.hasKey()) {
            std::string key = decoder.takeKey();
            benchmark::DoNotOptimize(key);
            ++keys;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(keys));
}
BENCHMARK(BM_KeyDecoderWhole);

void BM_KeyDecoderByteByByte(benchmark::State& state) {
    KeyDecoder decoder;
    std::size_t keys = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at < kKeys.size(); ++at) {
            decoder.feed(kKeys.substr(at, 1));
        }
        while (decoder.hasKey()) {
            std::string key = decoder.takeKey();
            benchmark::DoNotOptimize(key);
            ++keys;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(keys));
}
BENCHMARK(BM_KeyDecoderByteByByte);

}  // namespace
}  // namespace tavro::bench
