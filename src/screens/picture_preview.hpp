// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/colours.hpp"
#include "core/expected.hpp"
#include "picture/bitmap.hpp"
#include "platform/console/console.hpp"

namespace tavro {

// What row 25 of the preview says of a picture, and in which colours.
struct PreviewFacts {
    std::string text;  // at most 80 characters
    int foreground = colours::kFacts;
};

// A picture that decodes: its name, size, colours, compression and bytes, and for a good
// start-up picture how large WIN2.COM will be against 65,279 (light grey); for one that fails
// the check, the first reason (light red). A file that does not decode: the reason, light red.
PreviewFacts previewFacts(std::string_view name, const DecodedBitmap& decoded,
                          std::uint64_t fileBytes, const std::optional<std::string>& problem,
                          std::optional<std::uint64_t> startFileBytes);

// A file that cannot be read, such as a folder named like a picture: light red.
PreviewFacts unreadableFacts(std::string_view name);

// Rows 1 to 24: `bitmap` as block characters in the console's colours, black around it. Draws
// nothing when the picture library is missing, and says so.
Status drawPicture(Console& console, const Bitmap& bitmap);

// Row 25: the facts, written without a line end (one there would scroll the picture away).
void drawFacts(Console& console, const PreviewFacts& facts);

}  // namespace tavro
