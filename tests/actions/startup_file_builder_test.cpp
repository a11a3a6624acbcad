// SPDX-License-Identifier: MIT
#include "actions/startup_file_builder.hpp"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/messages.hpp"
#include "picture/bitmap.hpp"
#include "picture/rle4_encoder.hpp"
#include "picture/startup_picture.hpp"
#include "platform/host/host_folder_volume.hpp"
#include "platform/image/fat_volume.hpp"
#include "support/cached_image.hpp"
#include "support/failure_of.hpp"
#include "support/fat_disk.hpp"
#include "support/screen_snapshots.hpp"
#include "support/temp_drives.hpp"
#include "support/temp_folder.hpp"

namespace tavro {
namespace {

using testing::CachedImage;
using testing::ColourPicture;
using testing::contents;
using testing::FatDisk;
using testing::screenOf;
using testing::TempDrives;
using testing::World;

// Runs the start-up file builder on throwaway drives and compares what it leaves behind. A fixture
// lays out a Windows folder, an old WIN2.COM and a picture, in a host folder or a FAT image, and
// fills the program state to match. World takes the drives and a list of keys, `build` runs, and
// the tests then look at the ending, the bytes of WIN2.COM and the screen captured at each key
// wait. Endings come in three kinds: status 0, perhaps with a report; status 1 with a report; and
// a platform failure.
struct CommandCase {
    const char* name;
    std::string windowsDrive;
    std::string currentPath;
    std::string chosenPicture;
    std::string commandLine;
};

// GoogleTest finds this overload by argument lookup and prints the case name in its messages;
// without it a failing case would show up as raw bytes.
void PrintTo(const CommandCase& commandCase, std::ostream* out) {
    *out << commandCase.name;
}

class StartupCopyCommand : public ::testing::TestWithParam<CommandCase> {};

// Only the three state fields matter here: the command line is built as text, so no drive, folder
// or file has to exist.
TEST_P(StartupCopyCommand, JoinsTheThreeSourcesIntoTheWindowsFolder) {
    const CommandCase& c = GetParam();
    ProgramState state;
    state.windowsDrive = c.windowsDrive;
    state.currentPath = c.currentPath;
    state.chosenPicture = c.chosenPicture;
    EXPECT_EQ(startupCopyCommand(state), c.commandLine);
}

// The drive letter keeps the case it was given, and the current path already ends in a backslash,
// so the picture name follows it directly: "A:\\" and "ABCDEFGH.RLE" give "A:\\ABCDEFGH.RLE", with
// no second separator.
INSTANTIATE_TEST_SUITE_P(
    Table, StartupCopyCommand,
    ::testing::Values(
        CommandCase{"worked_example", "c", "C:\\PICS\\", "CASTLE.RLE",
                    "copy /b c:\\windows\\system\\win.cnf + c:\\windows\\system\\vgalogo.lgo + "
                    "C:\\PICS\\CASTLE.RLE c:\\windows\\win2.com"},
        CommandCase{"windows_on_capital_d_picture_in_a_root", "D", "A:\\", "ABCDEFGH.RLE",
                    "copy /b D:\\windows\\system\\win.cnf + D:\\windows\\system\\vgalogo.lgo + "
                    "A:\\ABCDEFGH.RLE D:\\windows\\win2.com"}),
    [](const auto& param) { return std::string(param.param.name); });

// Drive C with Windows, an old WIN2.COM, and `picture` in C:\PICS.
struct Installation {
    // The tests count on `windows` to supply WIN.CNF as "CNF:", VGALOGO.LGO as "LGO:" and WIN.COM
    // as "original WIN.COM"; changing those bytes there breaks the expected contents and the size
    // sums here.
    explicit Installation(const std::string& pictureBytes) {
        drives.windows('C');
        // The old text is a marker: a test that still reads it after a run knows that the target
        // was not replaced, not even by an equal or empty file.
        win2 = drives.file('C', "WINDOWS/WIN2.COM", "old WIN2.COM");
        drives.file('C', "PICS/CASTLE.RLE", pictureBytes);
        state.windowsDrive = "c";
        state.currentPath = "C:\\PICS\\";
        state.chosenPicture = "CASTLE.RLE";
    }

    TempDrives drives;
    std::filesystem::path win2;
    ProgramState state;
};

// 29 blanks put the prompt at column 30, where quitPrompt moves the cursor.
const std::string kPressAnyKey = std::string(29, ' ') + "<PRESS ANY KEY>";

// The screen of a start file refused for its size: the title, why, and the prompt.
std::string refusedScreen(const std::string& why) {
    // Each `resize` pads with empty rows up to a fixed place: after 13 rows the reason lands on
    // row 14 and the second line on row 15, and after 17 the prompt lands on row 18.
    std::vector<std::string> rows{"Creating File ...."};
    rows.resize(13);
    rows.push_back(why);
    rows.push_back(std::string(messages::kStartFileNotWritten));
    rows.resize(17);
    rows.push_back(kPressAnyKey);
    return screenOf(rows);
}

// A true start-up picture: 640 x 480 in one colour, RLE4.
std::string goodPicture() {
    // One byte for each of the 307,200 pixels, and a colour below 16 as a 4-bit format needs. A
    // single colour packs into long runs, which keeps the joined file under the start file limit.
    const std::vector<std::uint8_t> pixels(640 * 480, 9);
    const std::vector<std::uint8_t> file = encodeRle4Bitmap(640, 480, pixels);
    return std::string(file.begin(), file.end());
}

// Expects the ending to give standard error `message`, with a host detail that holds each part.
void expectReported(const Ending& ending, std::string_view message,
                    std::initializer_list<std::string_view> detailParts) {
    // Guards the dereferences below. In a helper, a failed ASSERT leaves only the helper, so the
    // calling test still runs its remaining checks.
    ASSERT_TRUE(ending.reported);
    EXPECT_EQ(ending.reported->message, message);
    // The parts are searched for separately, so their order does not matter, and an empty list
    // checks the message alone.
    for (const std::string_view part : detailParts) {
        EXPECT_NE(ending.reported->hostDetail.find(part), std::string::npos)
            << ending.reported->hostDetail;
    }
}

TEST(StartupFileBuilder, WritesWin2ThenShowsThePageAndTheClosingLines) {
    Installation installation(goodPicture());
    // One key for each expected wait: "page" leaves the information page and "end" answers the
    // closing prompt. The words are just labels for the two waits.
    World world(installation.drives, {"page", "end"});

    const Ending ending = build(installation.state, world.services);

    EXPECT_EQ(ending.exitStatus, 0);
    EXPECT_FALSE(ending.failure);
    EXPECT_FALSE(ending.reported);
    // The order matters as much as the bytes: WIN.CNF, then the logo code, then the picture, as in
    // the copy line.
    EXPECT_EQ(contents(installation.win2), "CNF:LGO:" + goodPicture());
    EXPECT_EQ(contents(installation.drives.root('C') / "WINDOWS/WIN.COM"), "original WIN.COM");
    // ASSERT rather than EXPECT, because the lines below index both captured screens.
    ASSERT_EQ(world.backend.atKeyWaits.size(), 2U);
    EXPECT_NE(world.backend.atKeyWaits[0].text.find("TAVRO V1.0"), std::string::npos);
    std::vector<std::string> rows{"To RUN Windows use WIN2.COM", "           NOT",
                                  "          WIN.COM"};
    rows.resize(17);
    rows.push_back(kPressAnyKey);
    EXPECT_EQ(world.backend.atKeyWaits[1].text, screenOf(rows));
    // Bright white on black over the whole screen. Tests with a note paint their light red rows
    // over this base, so a colour that leaks past the note is caught too.
    ColourPicture colours(15, 0);
    EXPECT_EQ(world.backend.atKeyWaits[1].colors, colours.text());
}

// A picture that the VGA logo code would not show is still written, as chosen; the closing
// screen says so in light red on rows 5 and 6, and the rest of it stays as it is.
TEST(StartupFileBuilder, PictureThatFailsTheCheckIsWrittenWithANote) {
    // Eleven bytes of plain text are no bitmap at all, so the picture check must fail while the
    // copy itself has nothing to object to.
    Installation installation("RLE picture");
    World world(installation.drives, {"page", "end"});

    const Ending ending = build(installation.state, world.services);

    EXPECT_EQ(ending.exitStatus, 0);
    EXPECT_EQ(contents(installation.win2), "CNF:LGO:RLE picture");
    ASSERT_EQ(world.backend.atKeyWaits.size(), 2U);
    const std::string bytes = "RLE picture";
    // The expected reason comes from the check itself, so rewording it does not break this test.
    // The last argument is the room left for the picture: 65,279 less the 8 bytes of the two other
    // sources, or 65,271.
    const std::optional<std::string> reason = testing::failureOf(
        checkStartupPicture(decodeBitmap(std::span<const std::uint8_t>(
                                reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())),
                            bytes.size(), 65'279 - 8));
    // Without a reason the dereference in the rows below would be undefined.
    ASSERT_TRUE(reason);
    std::vector<std::string> rows{"To RUN Windows use WIN2.COM",
                                  "           NOT",
                                  "          WIN.COM",
                                  "",
                                  "Note: CASTLE.RLE is not a VGA start-up picture; Windows may "
                                  "not show it.",
                                  *reason};
    rows.resize(17);
    rows.push_back(kPressAnyKey);
    EXPECT_EQ(world.backend.atKeyWaits[1].text, screenOf(rows));
    ColourPicture colours(15, 0);
    // Index 4 is screen row 5. The painted width is the length of the text, so the blanks after
    // the note must keep the base colours.
    colours.paint(5, 1, static_cast<int>(rows[4].size()), 12, 0);
    colours.paint(6, 1, static_cast<int>(reason->size()), 12, 0);
    EXPECT_EQ(world.backend.atKeyWaits[1].colors, colours.text());
}

// WIN.CNF and VGALOGO.LGO hold 8 bytes, so the picture sets the total.
struct SizeCase {
    const char* name;
    std::size_t pictureBytes;
    bool written;
};

void PrintTo(const SizeCase& sizeCase, std::ostream* out) {
    *out << sizeCase.name;
}

class StartupFileSizeLimit : public ::testing::TestWithParam<SizeCase> {};

TEST_P(StartupFileSizeLimit, LargestLoadableFileIsWrittenOneByteMoreIsNot) {
    const SizeCase& c = GetParam();
    // A run of 'p' is no picture, but only the length counts here: a file that fails the picture
    // check is still written when its size fits.
    Installation installation(std::string(c.pictureBytes, 'p'));
    World world(installation.drives, {"page", "end"});

    const Ending ending = build(installation.state, world.services);

    // 65,271 picture bytes and 8 others make 65,279, which is written; one more makes 65,280,
    // which is refused.
    if (c.written) {
        EXPECT_EQ(ending.exitStatus, 0);
        EXPECT_EQ(contents(installation.win2).size(), kLargestStartFile);
        return;
    }
    EXPECT_EQ(ending.exitStatus, 1);
    EXPECT_FALSE(ending.failure);
    EXPECT_EQ(contents(installation.win2), "old WIN2.COM");
    // A refusal skips the information page, so the only wait is the quit prompt and the second key
    // is left over.
    ASSERT_EQ(world.backend.atKeyWaits.size(), 1U);
    EXPECT_EQ(world.backend.atKeyWaits[0].text,
              refusedScreen("WIN2.COM would be 65,280 bytes; DOS can load at most 65,279 bytes"));
    // The sizes alone decide this refusal, so no host detail is asked for.
    expectReported(ending, "WIN2.COM would be 65,280 bytes; DOS can load at most 65,279 bytes", {});
}

INSTANTIATE_TEST_SUITE_P(Table, StartupFileSizeLimit,
                         ::testing::Values(SizeCase{"largest_loadable", 65'279 - 8, true},
                                           SizeCase{"one_byte_more", 65'280 - 8, false}),
                         [](const auto& param) { return std::string(param.param.name); });

// Drive C as a floppy image with Windows, an old WIN2.COM and a true picture, behind a cache
// whose writes and flushes a test can make fail.
struct ImageInstallation {
    ImageInstallation() {
        const FatDisk disk = FatDisk::bare(folder.path() / "c.img", 1440, {"-F", "12"});
        disk.put("WINDOWS/WIN.COM", "original WIN.COM", folder.path());
        // The old file needs clusters of its own: replacing it must then free a chain, the step
        // that the tests with failing flushes look at.
        disk.put("WINDOWS/WIN2.COM", std::string(3000, 'o'), folder.path());
        disk.put("WINDOWS/SYSTEM/WIN.CNF", "CNF:", folder.path());
        disk.put("WINDOWS/SYSTEM/VGALOGO.LGO", "LGO:", folder.path());
        disk.put("PICS/CASTLE.RLE", goodPicture(), folder.path());
        // From here on the program works on this copy in memory. The image file on disk keeps its
        // first contents, so results have to be read from the copy.
        const std::string bytes = testing::fileBytes(disk.file());
        image =
            std::make_shared<CachedImage>(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        state.windowsDrive = "c";
        state.currentPath = "C:\\PICS\\";
        state.chosenPicture = "CASTLE.RLE";
    }

    DriveTable drives() {
        // The volume starts at offset 0 and spans the whole image, as a floppy has no partition
        // table. It shares `image` with the fixture, so a flush failure set there reaches the
        // volume.
        Expected<std::shared_ptr<FatVolume>, Refusal> volume =
            FatVolume::open(image, 0, image->size(), "c.img");
        EXPECT_TRUE(volume.ok());
        DriveTable table;
        table.setDrive('C', Drive{folder.path() / "c.img", {}, *volume});
        table.setCurrentLetter('C');
        return table;
    }

    // WIN2.COM as mtools reads it from what the program wrote.
    std::optional<std::string> win2() const {
        const std::filesystem::path written = folder.path() / "written.img";
        // The bytes go to a second file, because an outside tool can only read the result from
        // disk and c.img still holds the state before the run.
        testing::writeBytes(written, std::string(image->cached().begin(), image->cached().end()));
        return FatDisk::existing(written, 0).read("WINDOWS/WIN2.COM");
    }

    testing::TempFolder folder{"tavro-image-build"};
    std::shared_ptr<CachedImage> image;
    ProgramState state;
};

// Rows 1 to 3 of the closing screen. Callers resize to 7 to put a note on row 8 and to 17 to put
// the prompt on row 18.
std::vector<std::string> closingRows() {
    return {"To RUN Windows use WIN2.COM", "           NOT", "          WIN.COM"};
}

// The slot switch is on disk, but the old chain's clusters could not be freed: WIN2.COM is
// written, and rows 8 and 9 say what is left to do, in light red.
TEST(StartupFileBuilder, WrittenWithTheOldClustersKeptSaysHowToFreeThem) {
    ImageInstallation installation;
    // Flushes are counted from 1. The second covers the slot switch and must succeed here; the
    // third belongs to freeing the old chain.
    installation.image->failFlush(3);
    World world(installation.drives(), {"page", "end"});

    const Ending ending = build(installation.state, world.services);

    EXPECT_EQ(ending.exitStatus, 0);
    EXPECT_FALSE(ending.failure);
    // Read back from the image, the new file is whole: the failure concerns only the space of the
    // old one.
    EXPECT_EQ(installation.win2(), "CNF:LGO:" + goodPicture());
    // Status 0 and a report go together here: the run succeeded, but standard error still gets the
    // warning.
    expectReported(ending, messages::kStartFileOldSpaceKeptReport, {"WIN2.COM: "});
    ASSERT_EQ(world.backend.atKeyWaits.size(), 2U);
    std::vector<std::string> rows = closingRows();
    rows.resize(7);
    rows.emplace_back(messages::kStartFileOldSpaceKept);
    rows.emplace_back(messages::kStartFileOldSpaceRemedy);
    rows.resize(17);
    rows.push_back(kPressAnyKey);
    EXPECT_EQ(world.backend.atKeyWaits[1].text, screenOf(rows));
    ColourPicture colours(15, 0);
    colours.paint(8, 1, static_cast<int>(rows[7].size()), 12, 0);
    colours.paint(9, 1, static_cast<int>(rows[8].size()), 12, 0);
    EXPECT_EQ(world.backend.atKeyWaits[1].colors, colours.text());
}

// The slot switch could not be flushed: the failure screen, which does not claim that nothing
// was written.
TEST(StartupFileBuilder, AnUnflushedSlotSwitchSaysWin2MayNotBeOnDisk) {
    ImageInstallation installation;
    // One flush earlier than in the test above, which turns a success with a note into a failure.
    installation.image->failFlush(2);
    // A single key is enough, as a failed build goes straight to the quit prompt.
    World world(installation.drives(), {"end"});

    const Ending ending = build(installation.state, world.services);

    EXPECT_EQ(ending.exitStatus, 1);
    EXPECT_FALSE(ending.failure);
    expectReported(ending, messages::kFileCreationError, {"WIN2.COM: "});
    ASSERT_EQ(world.backend.atKeyWaits.size(), 1U);
    // The interpreter's lines from row 14; the prompt keeps its row 18, beside the count.
    std::vector<std::string> rows{"Creating File ...."};
    // The four lines of the loop fill rows 14 to 17, so the count falls on row 18. It takes 24
    // columns, and 5 blanks after it bring the prompt to column 30, its usual place.
    rows.resize(13);
    for (const char* line : {"C:\\WINDOWS\\SYSTEM\\WIN.CNF", "C:\\WINDOWS\\SYSTEM\\VGALOGO.LGO",
                             "C:\\PICS\\CASTLE.RLE", "File creation error"}) {
        rows.emplace_back(line);
    }
    rows.push_back("        0 file(s) copied     <PRESS ANY KEY>");
    rows.emplace_back(messages::kStartFileMaybeNotOnDisk);
    // The old WIN2.COM's chain was not freed, whichever file the disk holds.
    rows.emplace_back(messages::kStartFileOldSpaceKept);
    rows.emplace_back(messages::kStartFileOldSpaceRemedy);
    EXPECT_EQ(world.backend.atKeyWaits[0].text, screenOf(rows));
}

// A volume whose commits say that the folder could not be flushed after the rename, as a host
// folder's do when that fsync fails; everything else is the host folder's.
class UnflushedFolderVolume : public HostFolderVolume {
  public:
    using HostFolderVolume::HostFolderVolume;
    std::unique_ptr<FileWriter> replaceFile(const FolderHandle& folder, std::string_view hostName,
                                            std::string shownPath) override {
        // The copy is taken first because `shownPath` is moved from in the argument list below,
        // where the order of evaluation is not fixed.
        const std::string shown = shownPath;
        return std::make_unique<Writer>(
            HostFolderVolume::replaceFile(folder, hostName, std::move(shownPath)), shown);
    }

  private:
    // Passes each call on to the real writer and changes only the result of `commit`, so the copy,
    // its limit and its errors behave as on an ordinary host folder.
    struct Writer : FileWriter {
        Writer(std::unique_ptr<FileWriter> writer, std::string shown)
            : inner(std::move(writer)), shownPath(std::move(shown)) {}
        WriteStatus open() override { return inner->open(); }
        WriteStatus write(std::string_view bytes) override { return inner->write(bytes); }
        WriteStatus appendFrom(FileReader& source) override { return inner->appendFrom(source); }
        void setLimit(std::uint64_t bytes) override { inner->setLimit(bytes); }
        CommitStatus commit(bool durable) override {
            const CommitStatus committed = inner->commit(durable);
            // The real commit has already run, so the file is in place. A commit that did not
            // write keeps its own failure; only a written one is turned into WrittenNotFlushed.
            if (!isWritten(outcomeOf(committed))) {
                return committed;
            }
            return CommitFailure{
                CommitOutcome::WrittenNotFlushed,
                WriteFailure{FileFault::Target, EIO,
                             shownPath + ": flush of its folder: " + std::strerror(EIO)}};
        }
        std::optional<FileIdentity> identity() const override { return inner->identity(); }
        std::shared_ptr<const void> keepWritten() override { return inner->keepWritten(); }
        std::unique_ptr<FileWriter> inner;
        std::string shownPath;
    };
};

TEST(StartupFileBuilder, WrittenButNotFlushedSaysItMayBeLost) {
    Installation installation(goodPicture());
    // The table is built by hand to put the special volume behind drive C. It has the same root as
    // the fixture's drive, so `installation.win2` still names the file that the build writes.
    DriveTable drives;
    drives.setDrive('C',
                    Drive{installation.drives.root('C'),
                          {},
                          std::make_shared<UnflushedFolderVolume>(installation.drives.root('C'))});
    drives.setCurrentLetter('C');
    World world(std::move(drives), {"page", "end"});

    const Ending ending = build(installation.state, world.services);

    EXPECT_EQ(ending.exitStatus, 0);
    EXPECT_EQ(contents(installation.win2), "CNF:LGO:" + goodPicture());
    // The detail begins with the host path, not the DOS path, which tells the user which real
    // folder is concerned.
    expectReported(ending, messages::kStartFileNotFlushedReport,
                   {installation.win2.string() + ": flush of its folder"});
    ASSERT_EQ(world.backend.atKeyWaits.size(), 2U);
    std::vector<std::string> rows = closingRows();
    // Only row 8 is used here: the old file's space is not in question, so there is no remedy line
    // on row 9.
    rows.resize(7);
    rows.emplace_back(messages::kStartFileNotFlushed);
    rows.resize(17);
    rows.push_back(kPressAnyKey);
    EXPECT_EQ(world.backend.atKeyWaits[1].text, screenOf(rows));
    ColourPicture colours(15, 0);
    colours.paint(8, 1, static_cast<int>(rows[7].size()), 12, 0);
    EXPECT_EQ(world.backend.atKeyWaits[1].colors, colours.text());
}

TEST(StartupFileBuilder, FailedCopyKeepsTheMessageAndNeverClaimsSuccess) {
    Installation installation("RLE picture");
    // The file has to go before a folder can take its name. A folder at the target makes the
    // replacement fail although all three sources can be read.
    std::filesystem::remove(installation.win2);
    installation.drives.folder('C', "WINDOWS/WIN2.COM");
    // If the information page were shown by mistake, the spare key would let the run go on to a
    // second wait, and the count below would catch it.
    World world(installation.drives, {"end", "spare"});

    const Ending ending = build(installation.state, world.services);

    EXPECT_EQ(ending.exitStatus, 1);
    EXPECT_FALSE(ending.failure);
    expectReported(ending, messages::kFileCreationError,
                   {installation.win2.string() + ": is a folder"});
    EXPECT_TRUE(std::filesystem::is_directory(installation.win2));
    // No information page: the quit prompt is the only wait.
    ASSERT_EQ(world.backend.atKeyWaits.size(), 1U);
    const std::string& shown = world.backend.atKeyWaits[0].text;
    EXPECT_NE(shown.find(messages::kFileCreationError), std::string::npos) << shown;
    EXPECT_NE(shown.find(messages::kStartFileNotWritten), std::string::npos) << shown;
    // The closing lines tell the user to run WIN2.COM, so they must not appear after a failed
    // copy.
    EXPECT_EQ(shown.find("To RUN Windows"), std::string::npos) << shown;
    EXPECT_TRUE(shown.starts_with("Creating File ....\n")) << shown;
}

TEST(StartupFileBuilder, MissingPictureCountsAsAFailedCopy) {
    Installation installation("RLE picture");
    // Removed after the fixture is set up, so the state still names a picture that is no longer
    // there, as when a file vanishes after it was chosen.
    std::filesystem::remove(installation.drives.root('C') / "PICS/CASTLE.RLE");
    World world(installation.drives, {"end"});

    const Ending ending = build(installation.state, world.services);

    EXPECT_EQ(ending.exitStatus, 1);
    EXPECT_EQ(contents(installation.win2), "old WIN2.COM");
    // The message names the picture by its DOS path, while the detail gives the host path; the
    // temporary folder in front of it varies, so only its end is compared.
    expectReported(ending, messages::fileNotFound("C:\\PICS\\CASTLE.RLE"),
                   {"/PICS/CASTLE.RLE: no such file inside the drive"});
    ASSERT_EQ(world.backend.atKeyWaits.size(), 1U);
    EXPECT_EQ(world.backend.atKeyWaits[0].text.find("To RUN Windows"), std::string::npos);
}

// A forged listing's "Directory of" text or name must not reach the copy line: a redirection,
// a '+' or a blank there would add to or change what the copy does.
TEST(StartupFileBuilder, ListingTextThatIsNoDosPathRunsNothing) {
    // Each path breaks the copy line in its own way: an output redirection to WIN.COM, a further
    // source, a pipe, an input redirection, and a tab that splits the argument.
    for (const char* currentPath : {">C:\\WINDOWS\\WIN.COM C:\\", "C:\\PICS\\ + C:\\", "C:\\A|B\\",
                                    "C:\\PI<CS\\", "C:\\PICS\\\t"}) {
        Installation installation("RLE picture");
        installation.state.currentPath = currentPath;
        // No keys at all, because the run must end before any screen waits for one.
        World world(installation.drives, {});

        const Ending ending = build(installation.state, world.services);

        // `failure`, not `reported`: text that is no DOS path ends the program as a platform
        // failure, without the usual screen for a failed copy.
        ASSERT_TRUE(ending.failure) << currentPath;
        EXPECT_EQ(ending.failure->message, messages::kFileNotFound);
        EXPECT_NE(ending.failure->hostDetail.find(currentPath), std::string::npos);
        EXPECT_EQ(contents(installation.win2), "old WIN2.COM");
        // The first path redirects to this very file, so it would be the one damaged if the text
        // reached the interpreter.
        EXPECT_EQ(contents(installation.drives.root('C') / "WINDOWS/WIN.COM"), "original WIN.COM");
    }
}

// The sizes looked at first can lie: a file of /proc says 0 bytes, a picture can be swapped
// after it was measured. The copy itself stops at the limit, and the old WIN2.COM stays.
TEST(StartupFileBuilder, PictureLargerThanItsSizeSaysIsStoppedWhileCopying) {
    Installation installation("RLE picture");
    // pagemap reports a size of 0 and yields 8 bytes for every page of the address space.
    std::filesystem::create_directory_symlink("/proc/self", installation.drives.root('D'));
    // Drive D is the /proc/self folder itself, so the picture lies in its root, and PAGEMAP is the
    // DOS name of pagemap.
    installation.state.currentPath = "D:\\";
    installation.state.chosenPicture = "PAGEMAP";
    World world(installation.drives, {"end"});

    const Ending ending = build(installation.state, world.services);

    EXPECT_EQ(ending.exitStatus, 1);
    EXPECT_FALSE(ending.failure);
    EXPECT_EQ(contents(installation.win2), "old WIN2.COM");
    ASSERT_EQ(world.backend.atKeyWaits.size(), 1U);
    // The text says "more than" because the copy stops at the limit and the full size is never
    // known; a refusal by measured size names the exact total instead.
    EXPECT_EQ(world.backend.atKeyWaits[0].text,
              refusedScreen(
                  "WIN2.COM would be more than 65,279 bytes; DOS can load at most 65,279 bytes"));
    expectReported(
        ending, "WIN2.COM would be more than 65,279 bytes; DOS can load at most 65,279 bytes", {});
    // The partly written temporary file must be gone as well, not just kept from replacing
    // WIN2.COM.
    for (const auto& entry : std::filesystem::directory_iterator(installation.win2.parent_path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tavro")) << entry.path();
    }
}

// The limit the copy is held to is the largest loadable size itself, not one byte more: with a
// picture that says it is empty (a file of /proc whose bytes the test sets), the sizes looked
// at first pass, and only the copy can stop at 65,279 bytes.
TEST(StartupFileBuilder, CopyIsHeldToTheLargestLoadableSizeToTheByte) {
    // Linux thread names take up to 15 characters and a closing zero, so PR_GET_NAME needs 16
    // bytes. The old name is kept to be put back at the end.
    char oldName[16] = {};
    ASSERT_EQ(::prctl(PR_GET_NAME, oldName), 0);
    ASSERT_EQ(::prctl(PR_SET_NAME, "tavro-limit"), 0);
    const std::string picture = contents("/proc/self/comm");
    // The kernel adds a line end, which makes the picture 12 bytes long. The sums below rely on
    // that length.
    ASSERT_EQ(picture, "tavro-limit\n");
    for (const std::size_t total : {kLargestStartFile, kLargestStartFile + 1}) {
        Installation installation("RLE picture");
        // WIN.CNF fills what the 4 bytes of the logo file and the 12 of the picture leave: 65,263
        // for a total of 65,279. With the picture measured as 0, the sizes add up to 65,267, or
        // 65,268 in the second round, so both pass the first look.
        installation.drives.file('C', "WINDOWS/SYSTEM/WIN.CNF",
                                 std::string(total - 4 - picture.size(), 'c'));
        std::filesystem::create_directory_symlink("/proc/self", installation.drives.root('D'));
        installation.state.currentPath = "D:\\";
        installation.state.chosenPicture = "COMM";
        World world(installation.drives, {"page", "end"});

        const Ending ending = build(installation.state, world.services);

        if (total == kLargestStartFile) {
            EXPECT_EQ(ending.exitStatus, 0);
            // The exact size shows that the bytes of the picture really arrived, although its
            // reported size was 0.
            EXPECT_EQ(contents(installation.win2).size(), kLargestStartFile);
            continue;
        }
        EXPECT_EQ(ending.exitStatus, 1);
        EXPECT_EQ(contents(installation.win2), "old WIN2.COM");
        ASSERT_EQ(world.backend.atKeyWaits.size(), 1U);
        EXPECT_EQ(world.backend.atKeyWaits[0].text,
                  refusedScreen("WIN2.COM would be more than 65,279 bytes; DOS can load at most "
                                "65,279 bytes"));
    }
    ::prctl(PR_SET_NAME, oldName);
}

TEST(StartupFileBuilder, CommandLineOverTheLimitIsAPlatformFailure) {
    Installation installation("RLE picture");
    // 30 + 12 characters: six more than fit in a 124-character line.
    installation.drives.file('C', "PICTURES/LANDSCAP/MOUNTAIN/ABCDEFGH.RLE", "picture");
    // The file exists, so a missing picture cannot be the cause. The line takes 8 characters for
    // "copy /b ", 25 and 29 for the Windows sources, 6 for the two plus signs with their blanks,
    // 42 for the picture, 1 blank and 19 for the target: 130 against 124.
    installation.state.currentPath = "C:\\PICTURES\\LANDSCAP\\MOUNTAIN\\";
    installation.state.chosenPicture = "ABCDEFGH.RLE";
    World world(installation.drives, {});

    const Ending ending = build(installation.state, world.services);

    // Checked with ASSERT because the next line reads through it. The line is rejected as a whole,
    // so no source is copied and the old target stays.
    ASSERT_TRUE(ending.failure);
    EXPECT_EQ(ending.failure->message, messages::kIllegalFunctionCall);
    EXPECT_EQ(contents(installation.win2), "old WIN2.COM");
    EXPECT_TRUE(world.backend.atKeyWaits.empty());
}

}  // namespace
}  // namespace tavro
