// SPDX-License-Identifier: MIT
// The listing's items over a listing of 10,000 entry lines: from text in memory and from the
// listing file.

#include <benchmark/benchmark.h>

#include <fstream>
#include <optional>
#include <string>

#include "micro/bench_drive.hpp"
#include "platform/console/console.hpp"
#include "platform/dos/command_shell.hpp"
#include "platform/dos/dir_listing.hpp"
#include "platform/dos/drive_table.hpp"
#include "platform/dos/listing_file.hpp"
#include "platform/dos/listing_items.hpp"
#include "support/headless_backend.hpp"
#include "support/listing_item_oracle.hpp"

namespace tavro::bench {
namespace {

constexpr int kLines = 10000;

// The text is built once, on the first call, and kept in a static, so both benchmarks read the
// same bytes through the returned reference.
const std::string& listingText() {
    static const std::string text = [] {
        std::string listing = volumeLine('C') + "\r\n" + directoryLine("C:\\PICS") + "\r\n\r\n";
        for (int index = 0; index < kLines; ++index) {
            // Adding 1000000 keeps the number at seven digits, so each name fills the eight
            // characters before the dot: index 0 gives P1000000.RLE and index 9999 gives
            // P1009999.RLE.
            std::string name = std::to_string(1000000 + index);
            name.insert(name.begin(), 'P');
            name += ".RLE";
            const ListingEntry entry{name, false, static_cast<std::uint64_t>(index) * 37,
                                     740000000};
            listing += entryLine(entry);
            listing += "\r\n";
        }
        listing += fileCountLine(kLines, 123456789) + "\r\n";
        return listing;
    }();
    return text;
}

void BM_ReadItemFromText(benchmark::State& state) {
    std::size_t items = 0;
    for (auto _ : state) {
        // File and reader are made anew in each pass because the previous pass ran its reader to
        // the end; making them is part of the measured time.
        testing::BlockFile file(listingText());
        ListingItemReader reader(file);
        while (!*reader.atEnd()) {
            Expected<std::optional<std::string>, SystemError> item = reader.next();
            benchmark::DoNotOptimize(item);
            ++items;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(items));
}
BENCHMARK(BM_ReadItemFromText)->Unit(benchmark::kMicrosecond);

void BM_ReadItemFromListingFile(benchmark::State& state) {
    const std::filesystem::path root = BenchDrive::instance().root();
    {
        // The library may call this function several times while it settles the iteration count,
        // and the drive is shared by the process: truncating drops what an earlier call left,
        // which the append below would otherwise lengthen. The inner block closes the stream, so
        // the text is written out before the shell appends.
        std::ofstream out(root / "FILES.DAT", std::ios::binary | std::ios::trunc);
        out << listingText();
    }
    HeadlessBackend backend;
    Console console(backend);
    CommandShell shell(driveCAt(root, root), console);
    // Only what a listing wrote is read back: the text is the file's old bytes, which a
    // listing of the (small) root then follows.
    if (const Expected<CommandOutcome> listed = shell.run("dir >> c:\\files.dat");
        !listed || *listed != CommandOutcome::Done) {
        state.SkipWithError("the listing was not written");
        return;
    }
    ListingFile listing(shell);
    std::size_t items = 0;
    for (auto _ : state) {
        // Each pass opens the listing again to read it from its first item, so opening and closing
        // are timed too.
        if (!listing.open()) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("the listing file did not open");
            break;
        }
        while (!listing.atEnd()) {
            Expected<std::string> item = listing.readItem();
            benchmark::DoNotOptimize(item);
            ++items;
        }
        listing.close();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(items));
}
BENCHMARK(BM_ReadItemFromListingFile)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavro::bench
