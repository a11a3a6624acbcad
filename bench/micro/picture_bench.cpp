// SPDX-License-Identifier: MIT
// Start-up pictures: decoding a 640 x 480 RLE4 picture against the floor of filling its
// 307,200 pixels with memset, encoding one (and one row of it), and rendering one as console
// cells.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <vector>

#include "picture/bitmap.hpp"
#include "picture/picture_renderer.hpp"
#include "picture/rle4_encoder.hpp"

namespace tavro::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr std::size_t kPixels = kWidth * kHeight;

// The busiest demo picture: wave lines of a few pixels each, about 20 KB.
Bytes demoWaves() {
    std::ifstream in(std::filesystem::path(TAVRO_DEMO_FOLDER) / "C/PICS/WAVES.RLE",
                     std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every pixel its own colour: the encoder's absolute runs throughout, the worst case to decode.
Bytes noisePixels() {
    std::mt19937 random(480);
    Bytes pixels(kPixels);
    for (std::uint8_t& pixel : pixels) {
        pixel = static_cast<std::uint8_t>(random() % 16);
    }
    return pixels;
}

void BM_PictureFloorMemset(benchmark::State& state) {
    Bytes pixels(kPixels);
    for (auto _ : state) {
        std::memset(pixels.data(), static_cast<int>(state.iterations() & 15), pixels.size());
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
}
BENCHMARK(BM_PictureFloorMemset);

// The same into a new buffer each time, as a decoder that returns its pixels must: the kernel
// then hands out and clears the pages of every picture anew.
void BM_PictureFloorNewBuffer(benchmark::State& state) {
    for (auto _ : state) {
        Bytes pixels(kPixels);
        std::memset(pixels.data(), static_cast<int>(state.iterations() & 15), pixels.size());
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
}
BENCHMARK(BM_PictureFloorNewBuffer);

void decode(benchmark::State& state, const Bytes& file) {
    for (auto _ : state) {
        DecodedBitmap decoded = decodeBitmap(file);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
    state.counters["file_bytes"] = static_cast<double>(file.size());
}

void BM_PictureDecodeDemoWaves(benchmark::State& state) {
    decode(state, demoWaves());
}
BENCHMARK(BM_PictureDecodeDemoWaves);

void BM_PictureDecodeNoise(benchmark::State& state) {
    decode(state, encodeRle4Bitmap(kWidth, kHeight, noisePixels()));
}
BENCHMARK(BM_PictureDecodeNoise);

void encode(benchmark::State& state, const Bytes& pixels) {
    for (auto _ : state) {
        Bytes file = encodeRle4Bitmap(kWidth, kHeight, pixels);
        benchmark::DoNotOptimize(file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
}

void BM_PictureEncodeDemoWaves(benchmark::State& state) {
    encode(state, decodeBitmap(demoWaves())->pixels);
}
BENCHMARK(BM_PictureEncodeDemoWaves);

void BM_PictureEncodeNoise(benchmark::State& state) {
    encode(state, noisePixels());
}
BENCHMARK(BM_PictureEncodeNoise);

// One row at a time through one encoder, the byte count only, as a search that prices rows
// asks for it: the time per row.
void rowBytes(benchmark::State& state, const Bytes& pixels) {
    Rle4RowEncoder encoder;
    const std::span<const std::uint8_t> rows(pixels);
    std::size_t row = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(encoder.bytes(rows.subspan(row * kWidth, kWidth)));
        row = (row + 1) % kHeight;
    }
}

void BM_PictureRowBytesDemoWaves(benchmark::State& state) {
    rowBytes(state, decodeBitmap(demoWaves())->pixels);
}
BENCHMARK(BM_PictureRowBytesDemoWaves);

void BM_PictureRowBytesNoise(benchmark::State& state) {
    rowBytes(state, noisePixels());
}
BENCHMARK(BM_PictureRowBytesNoise);

void BM_PictureRenderDemoWaves(benchmark::State& state) {
    const DecodedBitmap decoded = decodeBitmap(demoWaves());
    for (auto _ : state) {
        Expected<PictureGrid> grid = renderPicture(*decoded);
        benchmark::DoNotOptimize(grid);
    }
}
BENCHMARK(BM_PictureRenderDemoWaves)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavro::bench
