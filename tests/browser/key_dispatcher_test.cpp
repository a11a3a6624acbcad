// SPDX-License-Identifier: MIT
#include "browser/key_dispatcher.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "browser/browser_screen.hpp"
#include "browser/screen_pictures.hpp"
#include "core/messages.hpp"
#include "platform/console/console.hpp"
#include "platform/dos/command_shell.hpp"
#include "platform/dos/drive_table.hpp"
#include "platform/dos/listing_file.hpp"
#include "support/headless_backend.hpp"
#include "support/temp_folder.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using testing::cellsText;

// The two-byte keys start with a NUL, so each needs its length. Built from the literal alone, the
// string would stop at that NUL and these keys would all be empty and equal.
const std::string kUp("\0H", 2);
const std::string kDown("\0P", 2);
const std::string kLeft("\0K", 2);
const std::string kRight("\0M", 2);
const std::string kPageUp("\0I", 2);
const std::string kPageDown("\0Q", 2);
const std::string kF1("\0;", 2);
const std::string kF2("\0<", 2);
const std::string kF3("\0=", 2);
const std::string kEnter("\r");
const std::string kEsc("\x1b");

// Drive C over a temporary folder holding PICS, PICS\OLD and PICS\ARCHIVE.OLD, standing in
// PICS.
class SelectStage : public ::testing::Test {
  protected:
    // Members are initialised before this body runs, so root_ already names the temporary folder.
    // The directories are made on disk first because Enter tests change into them through the
    // shell.
    SelectStage() {
        fs::create_directories(root_ / "PICS" / "OLD");
        fs::create_directories(root_ / "PICS" / "ARCHIVE.OLD");
        standIn({"PICS"});
        state.currentPath = "C:\\PICS\\";
    }
    // The listing is built on the shell, so it goes first. Both go while the console given to the
    // shell and the temporary folder still exist.
    ~SelectStage() override {
        listing_.reset();
        shell_.reset();
    }

    // Fills the table from slot 1 and draws it. Slots above the new count keep their old names, so
    // setEntries({}) after setEntries({"OLD"}) leaves "OLD" in slot 1 with a count of 0. The
    // redraw puts the cursor back on the first entry, so a test that wants another one sets
    // state.cursor after this call.
    void setEntries(const std::vector<std::string>& names) {
        state.entries.count = 0;
        for (const std::string& name : names) {
            state.entries.name(++state.entries.count) = name;
        }
        redraw(state, console);
        panel(console);
    }

    // Rebuilds the interpreter with drive C standing in `directory`.
    void standIn(std::vector<std::string> directory) {
        // The listing refers to the old shell, so it is dropped before that shell is replaced.
        listing_.reset();
        shell_.reset();
        DriveTable drives;
        // The directory is given as its parts below the root: {"PICS", "OLD"} is C:\PICS\OLD. Only
        // the drive table changes here; state.currentPath stays as it was.
        drives.setDrive('C', Drive{root_, std::move(directory), nullptr});
        shell_.emplace(std::move(drives), console);
        listing_.emplace(*shell_);
    }

    // Queues the key behind those already waiting and runs one Select. Services is put together on
    // each call, so it refers to the shell and listing of the latest standIn.
    StageOutcome press(const std::string& key) {
        backend.pushKey(key);
        Services services{console, *shell_, *listing_};
        return select(state, services);
    }

    // Runs the browse loop from Redraw with `keys` typed ahead until Select finds no key left,
    // and gives the stage that the last Select gave.
    Stage browse(const std::vector<std::string>& keys) {
        for (const std::string& key : keys) {
            backend.pushKey(key);
        }
        Services services{console, *shell_, *listing_};
        Stage stage = Stage::Redraw;
        // Kept apart from `stage`, which moves on through Redraw and Panel after the last key.
        // Those stages still run, so the screen is up to date when the loop ends. With no keys at
        // all the result is Redraw.
        Stage given = Stage::Redraw;
        for (;;) {
            if (stage == Stage::Redraw) {
                stage = redraw(state, console);
            } else if (stage == Stage::Panel) {
                stage = panel(console);
            } else if (stage == Stage::Select && backend.keysLeft() > 0) {
                // std::get throws if Select gives something other than a Stage, which ends the
                // test as a failure.
                stage = given = std::get<Stage>(select(state, services));
            } else {
                // Also reached when Select gives a stage this loop does not run, such as Build;
                // keys typed after that one stay unread.
                return given;
            }
        }
    }

    std::vector<std::string> currentDirectory() const {
        return shell_->drives().drive('C')->currentDirectory;
    }

    // The console is built on the backend, so the backend has to be declared before it.
    HeadlessBackend backend;
    Console console{backend};
    ProgramState state;

  private:
    // Declared before root_, which is a reference to this folder's path.
    testing::TempFolder folder_{"tavro-select"};
    const fs::path& root_ = folder_.path();
    // Optional, so that standIn can replace the shell and the listing in the middle of a test.
    std::optional<CommandShell> shell_;
    std::optional<ListingFile> listing_;
};

// An outcome that holds no Stage becomes nullopt, so a comparison with a stage fails as an
// ordinary expectation instead of throwing.
std::optional<Stage> stageOf(const StageOutcome& outcome) {
    if (const Stage* stage = std::get_if<Stage>(&outcome)) {
        return *stage;
    }
    return std::nullopt;
}

TEST_F(SelectStage, HighlightsWhileWaitingThenRestoresForEveryKey) {
    setEntries({".", "..", "OLD", "SUNSET.RLE"});
    state.cursor = {.index = 3, .column = 5, .row = 3};
    EXPECT_EQ(stageOf(press(kEsc)), Stage::Panel);
    EXPECT_EQ(state.lastKey, kEsc);

    // The backend keeps the last frame shown, the one from the wait for the key, while the console
    // already holds the restored cells. Entry row 3 is screen row 8, and counted from zero that is
    // (8 - 1) * 80 + (5 - 1).
    const Cell& whileWaiting = backend.presented()[7 * 80 + 4];  // row 8, column 5
    EXPECT_EQ((Cell{'O', 1, 7}), whileWaiting);
    EXPECT_EQ((Cell{'O', 8, 0}), console.cell(8, 5));
    // "OLD<DIR>" has 8 characters, so from column 5 its last one stands in column 12.
    EXPECT_EQ((Cell{'>', 8, 0}), console.cell(8, 12));
    EXPECT_EQ(console.cursorRow(), 9) << "the restore ends its line";
    EXPECT_EQ(console.cursorColumn(), 1);
    EXPECT_EQ(state.cursor.index, 3);
}

TEST_F(SelectStage, CursorKeysGivePanelOrSelect) {
    setEntries(std::vector<std::string>(20, "OLD"));
    EXPECT_EQ(stageOf(press(kDown)), Stage::Panel);
    EXPECT_EQ(state.cursor.index, 2);
    EXPECT_EQ(stageOf(press(kRight)), Stage::Select);
    // A column holds 15 entries and is 15 cells wide. Right goes from entry 2 to the top of the
    // next column, which is entry 16 at column 20, row 1.
    EXPECT_EQ((std::vector{state.cursor.index, state.cursor.column, state.cursor.row}),
              (std::vector{16, 20, 1}));
    EXPECT_EQ(stageOf(press(kRight)), Stage::Panel) << "no third column with 20 entries";
}

TEST_F(SelectStage, RestoreCoversTheNextColumnAgain) {
    // Entry 16 starts at column 20 beside entry 1. "ARCHIVE.OLD<DIR>" takes 16 cells from column
    // 5, one more than the column width, so its ">" shares column 20 with the "S" of SUNSET.
    // Drawing the panel leaves the "S" on top; restoring entry 1 puts the ">" back.
    std::vector<std::string> names(16, "SUNSET.RLE");
    names[0] = "ARCHIVE.OLD";
    setEntries(names);
    // The panel is drawn in the console only; the flush brings it to the backend.
    console.flush();
    EXPECT_EQ(cellsText(backend.presented(), 6, 5, 18), "ARCHIVE.OLD<DIRSUN");
    press(kEsc);
    EXPECT_EQ(cellsText(console.cells(), 6, 5, 18), "ARCHIVE.OLD<DIR>UN");
    EXPECT_EQ(console.cell(6, 20).foreground, 8);
    EXPECT_EQ(console.cell(6, 21).foreground, 15);
}

TEST_F(SelectStage, EnterOnPictureChoosesItWhole) {
    setEntries({".", "..", "SUNSET.RLE"});
    state.cursor = {.index = 3, .column = 5, .row = 3};
    EXPECT_EQ(stageOf(press(kEnter)), Stage::Build);
    EXPECT_EQ(state.chosenPicture, "SUNSET.RLE");
    EXPECT_EQ(currentDirectory(), (std::vector<std::string>{"PICS"}));
}

struct EnterCase {
    const char* name;
    // Slot in the table that the test fills, counted from 1.
    int index;
    std::vector<std::string> directoryBefore;
    std::vector<std::string> directoryAfter;
};

// GoogleTest finds this by argument type and prints the case name when a test fails.
void PrintTo(const EnterCase& enterCase, std::ostream* out) {
    *out << enterCase.name;
}

class SelectEnter : public SelectStage, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(SelectEnter, RunsTheChangeAndRescans) {
    const EnterCase& c = GetParam();
    standIn(c.directoryBefore);
    setEntries({".", "..", "OLD", "ARCHIVE.OLD"});
    // All four entries fit in the first column, so the row equals the index.
    state.cursor = {.index = c.index, .column = 5, .row = c.index};
    EXPECT_EQ(stageOf(press(kEnter)), Stage::Scan);
    EXPECT_EQ(currentDirectory(), c.directoryAfter);
    EXPECT_TRUE(state.chosenPicture.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Names, SelectEnter,
    ::testing::Values(EnterCase{"self_lists_again", 1, {"PICS"}, {"PICS"}},
                      EnterCase{"parent_one_level_up", 2, {"PICS", "OLD"}, {"PICS"}},
                      EnterCase{"plain_directory", 3, {"PICS"}, {"PICS", "OLD"}},
                      EnterCase{"directory_with_extension", 4, {"PICS"}, {"PICS", "ARCHIVE.OLD"}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SelectStage, RefusedChangeShowsBelowTheEntryAndRescans) {
    setEntries({".", "..", "GONE"});
    state.cursor = {.index = 3, .column = 5, .row = 3};
    EXPECT_EQ(stageOf(press(kEnter)), Stage::Scan);
    EXPECT_EQ(currentDirectory(), (std::vector<std::string>{"PICS"}));
    const std::string message(messages::kInvalidDirectory);
    // The entry is on screen row 3 + 5 = 8, so the message starts on row 9.
    EXPECT_EQ(cellsText(console.cells(), 9, 1, static_cast<int>(message.size())), message);
}

TEST_F(SelectStage, EmptyTableNeitherHighlightsNorEntersALeftoverName) {
    setEntries({"OLD"});
    // The count is now 0 but slot 1 still says OLD, a directory that exists. Enter going by the
    // slot alone would change into it.
    setEntries({});
    console.flush();
    const ScreenCells before = backend.presented();
    EXPECT_EQ(stageOf(press(kEnter)), Stage::Panel);
    EXPECT_EQ(backend.presented(), before) << "nothing drawn over the bottom border";
    EXPECT_EQ(console.cells(), before);
    EXPECT_EQ(currentDirectory(), (std::vector<std::string>{"PICS"}));
    EXPECT_EQ(stageOf(press(kF2)), Stage::ChangeDrive);
}

// With an empty table nothing is restored, but the colours are left as the restore of name slot
// 1 would leave them, for the prompts of F2 and F3: an empty slot is a directory by the kind
// rule, a picture's name left by an earlier listing a picture.
TEST_F(SelectStage, EmptyTableLeavesTheNormalLookOfSlotOne) {
    // The order matters: the first case needs slot 1 still unused, and the second leaves a name
    // there.
    const std::pair<std::vector<std::string>, int> cases[] = {{{}, 8}, {{"SUNSET.RLE"}, 15}};
    for (const auto& [earlier, foreground] : cases) {
        setEntries(earlier);
        setEntries({});
        // Colours that neither case expects, so the check cannot pass on colours left from before.
        console.setColors(3, 5);
        EXPECT_EQ(stageOf(press(kF3)), Stage::Quit);
        EXPECT_EQ(console.foreground(), foreground) << earlier.size();
        EXPECT_EQ(console.background(), 0);
    }
}

TEST_F(SelectStage, F1ShowsTheInformationPageThenRedraw) {
    setEntries({".", "..", "OLD"});
    state.cursor = {.index = 2, .column = 5, .row = 2};
    // Queued before press adds Down, so Select reads F1 first and Down only closes the page
    // without moving the cursor.
    backend.pushKey(kF1);
    EXPECT_EQ(stageOf(press(kDown)), Stage::Redraw) << "the first key is F1";
    EXPECT_EQ(state.lastKey, kDown) << "the key that closed the page";
    EXPECT_EQ(cellsText(backend.presented(), 2, 35, 10), "TAVRO V1.0");
    EXPECT_EQ(state.cursor.index, 2) << "only Redraw moves the cursor back";
}

// The prompt that follows F3 is written in the restored entry's normal colours.
TEST_F(SelectStage, F3QuitsInTheSelectedEntrysColours) {
    const std::pair<std::string, int> cases[] = {{"OLD", 8}, {"SUNSET.RLE", 15}};
    for (const auto& [name, foreground] : cases) {
        setEntries({name});
        console.setColors(3, 5);
        EXPECT_EQ(stageOf(press(kF3)), Stage::Quit) << name;
        EXPECT_EQ(console.foreground(), foreground) << name;
        EXPECT_EQ(console.background(), 0) << name;
    }
}

std::vector<std::string> times(int count, const std::string& key) {
    return std::vector<std::string>(static_cast<std::size_t>(count), key);
}

// Strings the parts together in the order given, so a case can mix repeated keys with single ones.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const std::vector<std::string>& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

struct PagingCase {
    const char* name;
    int count;  // pictures P1 to P`count`
    std::vector<std::string> keys;
    // Index in the whole table, not on the page.
    int selected;
    int page;
    Stage given;  // by the last Select
};

void PrintTo(const PagingCase& pagingCase, std::ostream* out) {
    *out << pagingCase.name;
}

class SelectPaging : public SelectStage, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(SelectPaging, KeysAcrossPageEdges) {
    const PagingCase& c = GetParam();
    for (int number = 1; number <= c.count; ++number) {
        // Fills the table without drawing, since browse starts with Redraw.
        state.entries.name(number) = "P" + std::to_string(number) + ".RLE";
    }
    state.entries.count = c.count;

    EXPECT_EQ(browse(c.keys), c.given);
    EXPECT_EQ(state.cursor.index, c.selected);
    EXPECT_EQ(state.page, c.page);
    // The page on screen starts with its first entry, and the cursor's place holds its entry.
    const std::string first = "P" + std::to_string((c.page - 1) * 45 + 1);
    // A page holds 45 entries, so page 2 starts with P46. The extra blank makes sure the name ends
    // there: P1 does not match P10.
    EXPECT_EQ(cellsText(console.cells(), 6, 5, static_cast<int>(first.size()) + 1), first + " ");
    const std::string selected = "P" + std::to_string(c.selected);
    EXPECT_EQ(cellsText(console.cells(), state.cursor.row + 5, state.cursor.column,
                        static_cast<int>(selected.size())),
              selected);
    if (c.given == Stage::Build) {
        EXPECT_EQ(state.chosenPicture, selected + ".RLE");
    }
}

using enum Stage;

// With 100 pictures the pages start at 1, 46 and 91. Two Rights from 46 give 61 and 76, fourteen
// Downs reach 90, and the other six stay there. With 200 pictures the fifth page starts at 181, so
// the fifth PgDn changes nothing. In the Enter case two PgDn reach 91 and nine Downs reach 100.
INSTANTIATE_TEST_SUITE_P(
    Pages, SelectPaging,
    ::testing::Values(
        PagingCase{"page_down_from_any_entry", 100, {kDown, kRight, kPageDown}, 46, 2, Redraw},
        PagingCase{
            "page_down_on_last_page", 100, {kPageDown, kPageDown, kDown, kPageDown}, 92, 3, Panel},
        PagingCase{"page_down_on_only_page", 45, {kDown, kPageDown}, 2, 1, Panel},
        PagingCase{"page_up_on_first_page", 100, {kDown, kPageUp}, 2, 1, Panel},
        PagingCase{
            "page_up_to_previous_page", 100, {kPageDown, kPageDown, kDown, kPageUp}, 46, 2, Redraw},
        PagingCase{
            "lone_entry_on_last_page", 46, {kPageDown, kDown, kRight, kLeft, kUp}, 46, 2, Panel},
        PagingCase{"column_keys_keep_to_the_page", 100,
                   joined({{kPageDown}, times(2, kRight), times(20, kDown)}), 90, 2, Panel},
        PagingCase{"full_table_has_five_pages", 200, times(5, kPageDown), 181, 5, Panel},
        // The browser is drawn anew on entry 1 after the information page, from any page.
        PagingCase{"f1_returns_to_entry_one", 100, {kPageDown, kDown, kF1, "x"}, 1, 1, Redraw},
        PagingCase{"enter_chooses_from_a_later_page", 120,
                   joined({times(2, kPageDown), times(9, kDown), {kEnter}}), 100, 3, Build}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tavro
