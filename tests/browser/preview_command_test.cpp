// SPDX-License-Identifier: MIT
#include "browser/preview_command.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "picture/rle4_encoder.hpp"
#include "support/temp_drives.hpp"

namespace tavro {
namespace {

using testing::TempDrives;
using testing::World;

// 640 x 480 in 16 upright stripes of 40 pixels, VGA colour k in stripe k.
std::string stripes() {
    std::vector<std::uint8_t> pixels(640 * 480);
    for (std::size_t index = 0; index < pixels.size(); ++index) {
        pixels[index] = static_cast<std::uint8_t>(index % 640 / 40);
    }
    const std::vector<std::uint8_t> file = encodeRle4Bitmap(640, 480, pixels);
    return std::string(file.begin(), file.end());
}

// The colour a cell shows when it shows one: a full block's foreground or a blank's background.
int shownColour(const Cell& cell) {
    if (cell.character == 219) {
        return cell.foreground;
    }
    if (cell.character == ' ') {
        return cell.background;
    }
    return -1;
}

struct Preview {
    explicit Preview(const std::string& name, const std::string& bytes) {
        drives.windows('C');
        drives.file('C', "PICS/" + name, bytes);
        state.windowsDrive = "c";
        state.currentPath = "C:\\PICS\\";
    }
    TempDrives drives;
    ProgramState state;
};

std::string rowOf(const Console& console, int row) {
    std::string text;
    for (int column = 1; column <= 80; ++column) {
        text += static_cast<char>(console.cell(row, column).character);
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// The picture takes 64 x 24 cells from column 9; each stripe of 40 pixels is 4 cells of its
// own colour. Row 25 gives the facts in light grey; the key that closed it is kept.
TEST(PicturePreview, StartupPictureFillsTheScreenInItsOwnColoursWithItsFacts) {
    const std::string bytes = stripes();
    Preview preview("STRIPES.RLE", bytes);
    World world(preview.drives, {"x"});

    picturePreview(preview.state, world.console, world.shell, "STRIPES.RLE");

    EXPECT_EQ(preview.state.lastKey, "x");
    ASSERT_EQ(world.backend.atKeyWaits.size(), 1U);
    for (int colour = 0; colour < 16; ++colour) {
        for (const int row : {1, 12, 24}) {
            const Cell& cell = world.console.cell(row, 9 + 4 * colour + 1);
            EXPECT_EQ(shownColour(cell), colour) << "stripe " << colour << " row " << row;
        }
    }
    EXPECT_EQ(shownColour(world.console.cell(12, 1)), 0);
    EXPECT_EQ(shownColour(world.console.cell(12, 80)), 0);
    // WIN.CNF and VGALOGO.LGO of the test drive hold 8 bytes.
    EXPECT_EQ(rowOf(world.console, 25), "STRIPES.RLE  640x480  16 colours  RLE4  " +
                                            withThousands(bytes.size()) + " bytes  WIN2.COM " +
                                            withThousands(bytes.size() + 8) + " of 65,279");
    EXPECT_EQ(world.console.cell(25, 1).foreground, 7);
    EXPECT_EQ(world.console.cell(25, 1).background, 0);
}

struct BrokenCase {
    const char* name;
    std::string bytes;
    std::string facts;
    bool pictureShown;
};

// A picture that fails the check is shown with its reason; a file that does not decode shows
// its reason and no picture; both in light red.
TEST(PicturePreview, PictureThatFailsOrDoesNotDecodeShowsTheReasonInLightRed) {
    std::vector<std::uint8_t> small(64 * 48, 2);
    const std::vector<std::uint8_t> smallFile = encodeRle4Bitmap(64, 48, small);
    const BrokenCase cases[] = {
        {"not_a_bitmap", "RLE picture", "BROKEN.RLE: the file does not start with BM", false},
        {"wrong_size", std::string(smallFile.begin(), smallFile.end()),
         "BROKEN.RLE: the picture is 64 x 48, not 640 x 480", true},
    };
    for (const BrokenCase& c : cases) {
        Preview preview("BROKEN.RLE", c.bytes);
        World world(preview.drives, {"x"});

        picturePreview(preview.state, world.console, world.shell, "BROKEN.RLE");

        EXPECT_EQ(rowOf(world.console, 25), c.facts) << c.name;
        EXPECT_EQ(world.console.cell(25, 1).foreground, 12) << c.name;
        EXPECT_EQ(shownColour(world.console.cell(12, 40)) == 2, c.pictureShown) << c.name;
    }
}

TEST(PicturePreview, FolderNamedLikeAPictureCannotBeRead) {
    Preview preview("OTHER.RLE", "x");
    preview.drives.folder('C', "PICS/SCENES.RLE");
    World world(preview.drives, {"x"});

    picturePreview(preview.state, world.console, world.shell, "SCENES.RLE");

    EXPECT_EQ(rowOf(world.console, 25), "SCENES.RLE: cannot be read as a picture");
    EXPECT_EQ(world.console.cell(25, 1).foreground, 12);
}

}  // namespace
}  // namespace tavro
