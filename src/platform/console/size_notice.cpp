// SPDX-License-Identifier: MIT
#include "platform/console/size_notice.hpp"

#include <string_view>

#include "core/messages.hpp"

namespace tavro {

namespace {

// Fills each line greedily and appends to `lines`, so successive texts each begin on a new line;
// an empty text still adds one empty line.
void wrapInto(std::vector<std::string>& lines, std::string_view text, std::size_t width) {
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, end - at).substr(0, width);
        // The 1 is the joining blank: at width 10, a line of 8 and a word of 2 need 11, so the
        // word starts a new line.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(std::move(line));
            // A moved-from string has unspecified contents.
            line.clear();
        }
        line += (line.empty() ? "" : " ") + std::string(word);
        at = end + 1;
    }
    lines.push_back(std::move(line));
}

}  // namespace

std::vector<std::string> sizeNoticeLines(int width, int height) {
    std::vector<std::string> lines;
    // A negative size would turn huge in the casts below.
    if (width <= 0 || height <= 0) {
        return lines;
    }
    const auto columns = static_cast<std::size_t>(width);
    wrapInto(lines, messages::kTerminalTooSmall, columns);
    wrapInto(lines, messages::terminalSizeNow(width, height), columns);
    wrapInto(lines, messages::kTerminalTooSmallWayOut, columns);
    // Cuts from the end, so the way out goes first.
    if (lines.size() > static_cast<std::size_t>(height)) {
        lines.resize(static_cast<std::size_t>(height));
    }
    return lines;
}

}  // namespace tavro
