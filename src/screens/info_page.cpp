// SPDX-License-Identifier: MIT
#include "screens/info_page.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "core/colours.hpp"

namespace tavro {

namespace {

struct PageLine {
    std::optional<int> column;  // nullopt: written from column 1
    std::string_view text;
};

// Rows 1 to 23, top to bottom. The blanks-only rows and the trailing blank of row 7 are part of
// the page as it always looked.
constexpr std::array<PageLine, 23> kPage{{
    {std::nullopt, ""},
    {35, "TAVRO V1.0"},
    {std::nullopt, ""},
    {39, "By"},
    {33, "the TAVRO authors"},
    {std::nullopt, ""},
    {std::nullopt, "     TAVRO V2.0 will let you choose new load screens to personalize "},
    {std::nullopt, "     your Microsoft Windows 3.1"},
    {std::nullopt, "    "},
    {std::nullopt, "     A new file called WIN2.COM will be created for you to start Windows."},
    {std::nullopt, "     "},
    {std::nullopt, "     More graphic files are available from:"},
    {std::nullopt, "     "},
    {33, "TAVRO project"},
    {31, "see the PICS folder"},
    {32, "and the README file"},
    {31, "for more pictures"},
    {std::nullopt, "    "},
    {std::nullopt, ""},
    {std::nullopt, ""},
    {std::nullopt, ""},
    {std::nullopt, ""},
    {32, "<PRESS ANY KEY>"},
}};

}  // namespace

void infoPage(ProgramState& state, Console& console) {
    console.clearScreen();
    console.setColors(colours::kPageText, colours::kPageBackground);
    for (const PageLine& line : kPage) {
        if (line.column) {
            console.moveTo(std::nullopt, line.column);
        }
        console.writeLine(line.text);
    }
    state.lastKey = console.waitKey();
}

}  // namespace tavro
