// SPDX-License-Identifier: MIT
// tavro-logo on the sample photographs: the size of each picture from our RLE4 encoder against
// a greedy one, with the time each takes; the whole search within the default budget, with the
// blurred PSNR it reaches; and, when ImageMagick's own conversions of the photographs are at
// hand, their sizes and blurred PSNR by the same measures.
//   TAVRO_SAMPLES_DIR=build/bench/samples [TAVRO_BASELINE_DIR=...] tavro_logo_bench
// A baseline is TAVRO_BASELINE_DIR/<photo>.bmp: 640 x 480, every pixel one of the 16 colours.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "logo/blurred_psnr.hpp"
#include "logo/budget_search.hpp"
#include "logo/colour_mapping.hpp"
#include "logo/greedy_rle4.hpp"
#include "logo/image_loading.hpp"
#include "logo/logo_options.hpp"
#include "logo/picture_mapper.hpp"
#include "picture/bitmap.hpp"
#include "picture/rle4_encoder.hpp"
#include "picture/startup_picture.hpp"

namespace tavro::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each name stands for a .png in the samples folder and, when baselines are given, a .bmp in
// theirs.
constexpr const char* kPhotos[] = {"astronaut", "chelsea", "coffee"};
// The file's headers and colour table, before the stream.
constexpr std::size_t kHeaderBytes = 14 + 40 + 16 * 4;

// A file that cannot be opened gives an empty vector, not an error, so it is the decoding of the
// bytes that tells the callers something is wrong.
Bytes readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Drops the loader's reason for a failure: the caller learns only that there is no image, and
// names the photograph itself.
std::optional<FittedImage> fittedPhoto(const std::filesystem::path& file) {
    LoadedImage loaded = loadFittedImage(readFile(file), Placement::Fit, 0);
    if (loaded) {
        return std::move(*loaded);
    }
    return std::nullopt;
}

// The content's indices, cut from a whole picture.
Bytes contentOf(const FittedImage& image, const Bytes& picture) {
    Bytes content;
    for (int y = 0; y < image.content.height; ++y) {
        // The content is a window in the full-width picture, so each row starts at its own offset:
        // with top 40 and left 0, row 0 is copied from index 40 * 640 = 25600.
        const auto from = picture.begin() + (image.top + y) * kStartupPictureWidth + image.left;
        content.insert(content.end(), from, from + image.content.width);
    }
    return content;
}

// Registers the two encoders on the same pixels, under names that differ only in the middle part,
// so that their results can be set side by side. Nothing is timed yet: the lambdas run from main
// after every photograph is registered, so each must hold its own copy of the pixels.
void registerEncoders(const std::string& name, const Bytes& pixels) {
    benchmark::RegisterBenchmark(("RLE4/ours/" + name).c_str(), [pixels](benchmark::State& state) {
        std::size_t bytes = 0;
        for (auto _ : state) {
            bytes = encodeRle4(kStartupPictureWidth, kStartupPictureHeight, pixels).size();
            benchmark::DoNotOptimize(bytes);
        }
        // encodeRle4 returns the stream alone; adding the 118 bytes of headers and colour table
        // makes the counter the size of a whole bitmap file, comparable with the Fit counter,
        // which takes the size of a finished file.
        state.counters["bytes"] = static_cast<double>(kHeaderBytes + bytes);
    });
    benchmark::RegisterBenchmark(
        ("RLE4/greedy/" + name).c_str(), [pixels](benchmark::State& state) {
            // Declared outside the loop so that the last stream is still there for the check and
            // the size below.
            Bytes stream;
            for (auto _ : state) {
                stream = encodeRle4Greedily(kStartupPictureWidth, kStartupPictureHeight, pixels);
                benchmark::DoNotOptimize(stream.data());
            }
            // Only a valid stream counts: decoded, it must give the same pixels.
            Bytes file = encodeRle4Bitmap(kStartupPictureWidth, kStartupPictureHeight, pixels);
            // Keeps only the first 118 bytes of a file made by our own encoder and puts the greedy
            // stream behind them, which gives the decoder a complete bitmap to read. All this
            // comes after the timed loop and does not count towards the time.
            file.resize(kHeaderBytes);
            file.insert(file.end(), stream.begin(), stream.end());
            const DecodedBitmap decoded = decodeBitmap(file);
            if (!decoded || decoded->pixels != pixels) {
                state.SkipWithError("the greedy stream does not decode to the same pixels");
            }
            state.counters["bytes"] = static_cast<double>(kHeaderBytes + stream.size());
        });
}

// Prepares all that is measured for one photograph: the picture the budget search keeps, two fixed
// mappings, the search itself and, if there is one, the baseline. The preparation runs here,
// untimed, and any input that cannot be used ends the program, so no partial set of results is
// printed.
void registerPhoto(const std::filesystem::path& samples, const char* photo, const char* baselines) {
    const std::optional<FittedImage> image = fittedPhoto(samples / (std::string(photo) + ".png"));
    if (!image) {
        std::fprintf(stderr, "tavro_logo_bench: cannot read %s.png in %s\n", photo,
                     samples.c_str());
        std::exit(1);
    }
    // This untimed search supplies the kept pixels for the encoders. Stopping when nothing fits
    // also matters further down, where the Fit benchmark makes the same call and reads
    // result->kept without testing it.
    const BudgetOutcome outcome = fitToBudget(*image, Dither::Diffuse, kDefaultBudget);
    if (!outcome.kept) {
        std::fprintf(stderr, "tavro_logo_bench: %s does not fit\n", photo);
        std::exit(1);
    }
    PictureMapper mapper(image->content);
    registerEncoders(std::string(photo) + "/kept", outcome.kept->pixels);
    // Besides the kept picture, the encoders get the photograph in plain colours and in one
    // diffused form, so they are compared on different kinds of pixels.
    for (const DetailStep& step : {DetailStep{PlainColours{}}, DetailStep{Diffused{1}}}) {
        std::string stepName = describeStep(step);
        // Only the first word of the description goes into the benchmark's name. Without a space,
        // find returns npos and substr keeps the whole text.
        stepName = stepName.substr(0, stepName.find(' '));
        registerEncoders(std::string(photo) + "/" + stepName,
                         composePicture(*image, mapper.map(step)));
    }

    // Times the whole search, three iterations as set below instead of a number chosen by the
    // library. The image is copied into the lambda because the local one is gone by the time it
    // runs.
    benchmark::RegisterBenchmark(
        ("Fit/" + std::string(photo)).c_str(),
        [image = *image](benchmark::State& state) {
            // Empty until the first pass of the loop; the counters then describe the outcome of
            // the last one.
            std::optional<BudgetOutcome> result;
            for (auto _ : state) {
                result = fitToBudget(image, Dither::Diffuse, kDefaultBudget);
            }
            state.counters["bytes"] = static_cast<double>(result->kept->file.size());
            state.counters["psnr"] = result->kept->blurredPsnr;
        })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);

    // Without a baseline folder the benchmarks above are enough. Once a folder is given, though,
    // each photograph must have a usable file in it, or the program stops.
    if (baselines == nullptr) {
        return;
    }
    const DecodedBitmap baseline =
        decodeBitmap(readFile(std::filesystem::path(baselines) / (std::string(photo) + ".bmp")));
    if (!baseline || baseline->width != kStartupPictureWidth ||
        baseline->height != kStartupPictureHeight) {
        std::fprintf(stderr, "tavro_logo_bench: no 640 x 480 baseline for %s\n", photo);
        std::exit(1);
    }
    // Its colours by their numbers in the VGA palette.
    Bytes pixels;
    for (std::size_t at = 0; at < baseline->pixels.size(); ++at) {
        const Rgb colour = baseline->bitCount == 24
                               ? Rgb{baseline->pixels[at * 3], baseline->pixels[at * 3 + 1],
                                     baseline->pixels[at * 3 + 2]}
                               : baseline->palette[baseline->pixels[at]];
        if (at * 3 >= baseline->pixels.size() && baseline->bitCount == 24) {
            break;
        }
        // The match must be exact, as a near colour would mean the picture was not made for this
        // palette. The position found becomes the pixel's value, the same numbering that the
        // encoders are given for our own pictures.
        const auto index = std::find(kVgaPalette.begin(), kVgaPalette.end(), colour);
        if (index == kVgaPalette.end()) {
            std::fprintf(stderr, "tavro_logo_bench: the baseline for %s has other colours\n",
                         photo);
            std::exit(1);
        }
        pixels.push_back(static_cast<std::uint8_t>(index - kVgaPalette.begin()));
    }
    // Runs both encoders on the baseline's pixels too, so its sizes come from the same code as
    // ours and not from the size of the .bmp file.
    registerEncoders(std::string(photo) + "/imagemagick", pixels);
    // Only the content is compared, cut out at the place our fitted image has it, so the bars
    // around it do not affect the figure. It is worked out once here, before any benchmark runs.
    const double psnr =
        BlurredReference(image->content).psnr(contentOf(*image, pixels), PaletteMatcher());
    benchmark::RegisterBenchmark(("Baseline/" + std::string(photo)).c_str(),
                                 [psnr](benchmark::State& state) {
                                     // The empty loop is there because the library expects a
                                     // benchmark to go through its iterations. This entry exists
                                     // to carry the PSNR into the report; its time says nothing.
                                     for (auto _ : state) {
                                     }
                                     state.counters["psnr"] = psnr;
                                 })
        ->Iterations(1);
}

}  // namespace
}  // namespace tavro::bench

// Registers everything first and runs it afterwards. Since the photographs are prepared before the
// library reads its flags, a filter on the command line shortens the measuring but not the
// preparation. A missing samples setting returns 2, while a photograph that cannot be used exits
// with 1.
int main(int argc, char** argv) {
    const char* samples = std::getenv("TAVRO_SAMPLES_DIR");
    if (samples == nullptr) {
        std::fprintf(stderr, "tavro_logo_bench: set TAVRO_SAMPLES_DIR to the sample photographs\n");
        return 2;
    }
    for (const char* photo : tavro::bench::kPhotos) {
        // The baseline variable may be unset; the null pointer is passed on and registerPhoto
        // takes it to mean no baselines.
        tavro::bench::registerPhoto(samples, photo, std::getenv("TAVRO_BASELINE_DIR"));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
