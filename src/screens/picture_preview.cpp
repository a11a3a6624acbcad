// SPDX-License-Identifier: MIT
#include "screens/picture_preview.hpp"

#include <vector>

#include "core/colours.hpp"
#include "core/dos_names.hpp"
#include "core/messages.hpp"
#include "picture/picture_renderer.hpp"
#include "picture/startup_picture.hpp"

namespace tavro {

namespace {

// Builds the two parts of a picture preview: a grid of coloured block characters from row 1 down
// and a single line of facts on row 25. The text functions only return a PreviewFacts value and
// touch no console, so a caller can prepare it before drawing. Each of their texts goes through
// cutToRow, which keeps drawFacts within one row.
constexpr int kFactsRow = 25;

// Counts bytes, which are columns as long as each character takes one byte.
std::string cutToRow(std::string text) {
    if (text.size() > 80) {
        text.resize(80);
    }
    return text;
}

}  // namespace

PreviewFacts previewFacts(std::string_view name, const DecodedBitmap& decoded,
                          std::uint64_t fileBytes, const std::optional<std::string>& problem,
                          std::optional<std::uint64_t> startFileBytes) {
    std::string text(name);
    // The failed decode comes first because `*decoded` below needs a value. A `problem` then
    // outranks the facts, so `startFileBytes` is ignored with it.
    if (!decoded) {
        text += ": ";
        text += decoded.failure();
        return {cutToRow(std::move(text)), colours::kWarning};
    }
    if (problem) {
        text += ": " + *problem;
        return {cutToRow(std::move(text)), colours::kWarning};
    }
    const Bitmap& bitmap = *decoded;
    // Fits 80 columns with a name of 12 characters: "SUNSET.RLE  640x480  16 colours  RLE4
    // 5,266 bytes  WIN2.COM 7,374 of 65,279".
    text += messages::pictureFacts(bitmap.width, bitmap.height, bitmap.palette.size(),
                                   compressionName(bitmap.compression), fileBytes);
    if (startFileBytes) {
        text += messages::startFileShare(*startFileBytes, dos_names::kLargestStartFile);
    }
    return {cutToRow(std::move(text)), colours::kFacts};
}

PreviewFacts unreadableFacts(std::string_view name) {
    return {cutToRow(std::string(name) + std::string(messages::kNotReadableAsPicture)),
            colours::kWarning};
}

Status drawPicture(Console& console, const Bitmap& bitmap) {
    // Rendering ends before the first cell is written, so a failure leaves the screen untouched.
    const Expected<PictureGrid> rendered = renderPicture(bitmap);
    if (!rendered) {
        return rendered.failure();
    }
    const PictureGrid& grid = *rendered;
    for (int row = 0; row < kPictureRows; ++row) {
        for (int column = 0; column < kPictureColumns; ++column) {
            // The grid is stored row by row: row 2, column 5 is cell 2 * kPictureColumns + 5,
            // shown at row 3, column 6.
            const PictureCell& cell =
                grid[static_cast<std::size_t>(row * kPictureColumns + column)];
            console.setColors(cell.foreground, cell.background);
            console.moveTo(row + 1, column + 1);
            console.write(std::string(1, static_cast<char>(cell.character)));
        }
    }
    return Success{};
}

void drawFacts(Console& console, const PreviewFacts& facts) {
    // `write`, not a line: a line end on the last row would scroll the picture away.
    console.setColors(facts.foreground, colours::kBlack);
    console.moveTo(kFactsRow, 1);
    console.write(facts.text);
}

}  // namespace tavro
