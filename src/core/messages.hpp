// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.hpp"

// Every text that the command interpreter, the stages' screens, the error report and tavro-logo
// show, in one place.
// Tests compare against these same constants.
namespace tavro::messages {

// Error report
inline constexpr std::string_view kIllegalFunctionCall = "Illegal function call";
inline constexpr std::string_view kOutOfMemory = "Out of memory";
inline constexpr std::string_view kFileNotFound = "File not found";
inline constexpr std::string_view kInputPastEndOfFile = "Input past end of file";
inline constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
// The listing of drive C named no directory either, so the switch to drive C cannot help.
inline constexpr std::string_view kDriveCUnreadable = "General failure reading drive C";

// Command interpreter
inline constexpr std::string_view kBadCommand = "Bad command or file name";
inline constexpr std::string_view kInvalidDrive = "Invalid drive specification";
inline constexpr std::string_view kInvalidDirectory = "Invalid directory";
// "File not found - C:\PICS\GONE.RLE"
inline std::string fileNotFound(std::string_view dosPath) {
    return "File not found - " + std::string(dosPath);
}
inline constexpr std::string_view kInsufficientDiskSpace = "Insufficient disk space";
inline constexpr std::string_view kFileCreationError = "File creation error";
inline constexpr std::string_view kPathNotFound = "Path not found";
inline constexpr std::string_view kAccessDenied = "Access denied";
// "Invalid switch - /W"
inline std::string invalidSwitch(std::string_view word) {
    return "Invalid switch - " + std::string(word);
}
inline constexpr std::string_view kRequiredParameterMissing = "Required parameter missing";
inline constexpr std::string_view kContentOfDestinationLost =
    "Content of destination lost before copy";
// The copy's last line, after the count right-aligned in nine columns: "        1 file(s) copied"
inline constexpr std::string_view kFilesCopiedSuffix = " file(s) copied";
// "Too many parameters - B.RLE"
inline std::string tooManyParameters(std::string_view word) {
    return "Too many parameters - " + std::string(word);
}
inline constexpr std::string_view kCannotCopyOntoItself = "File cannot be copied onto itself";

// Listing layout
// " Volume in drive C is PICTURES", " Volume in drive C has no label"
inline std::string volumeInDrive(char driveLetter, const std::optional<std::string>& label) {
    std::string line = " Volume in drive ";
    line += driveLetter;
    return label ? line + " is " + *label : line + " has no label";
}
// " Directory of C:\PICS"
inline std::string directoryOf(std::string_view dosPath) {
    return " Directory of " + std::string(dosPath);
}
// The summary lines after their right-aligned figures: "        3 file(s)         12,345 bytes"
inline constexpr std::string_view kFilesSuffix = " file(s)";
inline constexpr std::string_view kBytesSuffix = " bytes";
inline constexpr std::string_view kBytesFreeSuffix = " bytes free";

// Install check: the drive prompt, then the screen when a file of Windows is missing
inline constexpr std::string_view kWhereIsWindows = "ENTER DRIVE WHERE WINDOWS 3.1 IS LOCATED ?";
inline constexpr std::string_view kFilesMissing = "FATAL ERROR : Files Missing!!";
// "NEED : WIN.COM in the c:\WINDOWS  Directory", with the drive as it was typed
inline std::string needWinCom(std::string_view drive) {
    return "NEED : WIN.COM in the " + std::string(drive) + ":\\WINDOWS  Directory";
}
inline constexpr std::string_view kNoSystemFolder = "CANT FIND [SYSTEM] DIRECTORY";
inline std::string needWinCnf(std::string_view drive) {
    return "NEED : WIN.CNF in the " + std::string(drive) + ":\\WINDOWS\\SYSTEM  Directory";
}
inline std::string needVgaLogo(std::string_view drive) {
    return "NEED : VGALOGO.LGO in the " + std::string(drive) + ":\\WINDOWS\\SYSTEM  Directory";
}

// The prompt that ends the program, and the information page's last row
inline constexpr std::string_view kPressAnyKey = "<PRESS ANY KEY>";

// Drive change
inline constexpr std::string_view kNewDrive = "NEW DRIVE (A, B, C ...) ?";

// The information page, rows 1 to 23: each row's text and the column it starts at (none:
// column 1). The blanks-only rows and the trailing blank of row 7 are part of the page as it
// always looked.
struct PageLine {
    std::optional<int> column;
    std::string_view text;
};
inline constexpr std::array<PageLine, 23> kInfoPage{{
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
    {32, kPressAnyKey},
}};

// Browser: the title (its row is padded with blanks to 80), the menu bar's fields from F1 on,
// the panel's caption and labels, the path line and the frame's captions
inline constexpr std::string_view kBrowserTitle = "TAVRO V1.2";
inline constexpr std::string_view kMenuInfo = " INFO  ";
inline constexpr std::string_view kMenuDrive = " DRIVE  ";
inline constexpr std::string_view kMenuQuit = " QUIT  ";
inline constexpr std::string_view kMenuFourthBlank = "       ";
inline constexpr std::string_view kMenuFifthBlank = "        ";
inline constexpr std::string_view kMenuNextPage = "NEXT PG.";
inline constexpr std::string_view kMenuSetup = " SETUP ";
inline constexpr std::string_view kMenuHelp = " HELP   ";
inline constexpr std::string_view kPreviewCaption = "PREVIEW";
inline constexpr std::array<std::string_view, 3> kPanelLabels{"    NOT    ", " INSTALLED ",
                                                              " F4 = VIEW "};
inline constexpr std::string_view kPathPrefix = "PATH = ";
// Before a path too long to follow the prefix on its row.
inline constexpr std::string_view kLongPathPrefix = " PATH = ...";
inline constexpr std::string_view kGraphicsCaption = " GRAPHIC(S) ";
// After a folder's name in the columns: "PICS<DIR>"
inline constexpr std::string_view kFolderMark = "<DIR>";
// The bottom border: "PAGE 2 OF 3", and "200 OF 1,234" when the listing held more entries than
// were kept
inline std::string pageOfPages(int page, int pages) {
    return "PAGE " + std::to_string(page) + " OF " + std::to_string(pages);
}
inline std::string keptOfListed(int kept, std::uint64_t listed) {
    return std::to_string(kept) + " OF " + withThousands(listed);
}

// The preview's row 25 after the picture's name: "  640x480  16 colours  RLE4  5,266 bytes",
// then "  WIN2.COM 7,374 of 65,279" when the start file's size is known
inline std::string pictureFacts(int width, int height, std::size_t colourCount,
                                std::string_view compression, std::uint64_t fileBytes) {
    return "  " + std::to_string(width) + "x" + std::to_string(height) + "  " +
           std::to_string(colourCount) + " colours  " + std::string(compression) + "  " +
           withThousands(fileBytes) + " bytes";
}
inline std::string startFileShare(std::uint64_t startFileBytes, std::uint64_t largest) {
    return "  WIN2.COM " + withThousands(startFileBytes) + " of " + withThousands(largest);
}
inline constexpr std::string_view kNotReadableAsPicture = ": cannot be read as a picture";

// Start-up file builder
inline constexpr std::string_view kCreatingFile = "Creating File ....";
// The closing screen's first three rows once WIN2.COM is written.
inline constexpr std::string_view kRunWithStartFile = "To RUN Windows use WIN2.COM";
inline constexpr std::string_view kRunNot = "           NOT";
inline constexpr std::string_view kRunNotWinCom = "          WIN.COM";
// Row 5 of that screen, when the picture was written all the same: "Note: CASTLE.RLE is not a
// VGA start-up picture; Windows may not show it."
inline std::string notAStartupPicture(std::string_view pictureName) {
    return "Note: " + std::string(pictureName) +
           " is not a VGA start-up picture; Windows may not show it.";
}
inline constexpr std::string_view kStartFileNotWritten = "WIN2.COM was not written.";
// The new file was put in place but that step could not be flushed.
inline constexpr std::string_view kStartFileMaybeNotOnDisk =
    "WIN2.COM may not have reached the disk; check it before you use it.";
// Two rows of the closing screen: written, but freeing the old file's clusters failed, or the
// switch to the new file could not be flushed, so that they were not freed. Whether the FAT on
// the disk holds them as used is not known.
inline constexpr std::string_view kStartFileOldSpaceKept =
    "Note: the clusters of the old WIN2.COM may still be marked as used;";
inline constexpr std::string_view kStartFileOldSpaceRemedy =
    "fsck.fat -a or DOS's chkdsk /f frees them.";
// A listing was written, but the old one's clusters could not be freed: the error report's
// "Write fault error writing drive C", and what follows the reason on standard error.
inline std::string writeFault(char driveLetter) {
    return std::string("Write fault error writing drive ") + driveLetter;
}
inline constexpr std::string_view kListingOldSpaceKept =
    "the clusters of the old listing may still be marked as used, and nothing more is written "
    "to the image: fsck.fat -a or DOS's chkdsk /f frees them";
// Written, but the flush of its host folder failed.
inline constexpr std::string_view kStartFileNotFlushed =
    "Note: WIN2.COM was written, but may be lost if the host stops now.";
// The same two notes on standard error, where the host's reason follows.
inline constexpr std::string_view kStartFileOldSpaceKeptReport =
    "WIN2.COM was written, but the clusters of the old one are still marked as used";
inline constexpr std::string_view kStartFileNotFlushedReport =
    "WIN2.COM was written, but may be lost if the host stops now";
// "WIN2.COM would be 70,000 bytes; DOS can load at most 65,279 bytes"
inline std::string startFileTooLarge(std::uintmax_t size, std::uintmax_t largest) {
    return "WIN2.COM would be " + withThousands(size) + " bytes; DOS can load at most " +
           withThousands(largest) + " bytes";
}
// The copy stopped at the limit, so the whole size is not known:
// "WIN2.COM would be more than 65,279 bytes; DOS can load at most 65,279 bytes"
inline std::string startFileOverLimit(std::uintmax_t largest) {
    return "WIN2.COM would be more than " + withThousands(largest) +
           " bytes; DOS can load at most " + withThousands(largest) + " bytes";
}

// Host side: a forged listing, on standard error after the error report's "File not found"
inline std::string pictureNotDosPath(std::string_view path) {
    return "the listing names a picture that is no DOS path: " + std::string(path);
}
inline std::string folderNotDosPath(std::string_view name) {
    return "the listing names a folder that is no DOS path: " + std::string(name);
}
// The report when drive C cannot be listed either, with where the listing lies on the host:
// "the listing of drive C named no directory (/srv/dos/c/FILES.DAT)"
inline std::string driveCListingNamedNoFolder(std::string_view listingOnHost) {
    return "the listing of drive C named no directory (" + std::string(listingOnHost) + ")";
}

// Host side: the terminal and the shell that started the program
inline constexpr std::string_view kNotATerminal = "standard input and output must be a terminal";
inline constexpr std::string_view kTerminalUnusable = "cannot use this terminal";
inline constexpr std::string_view kTerminalTooSmall = "TAVRO needs a terminal of at least 80 x 25";
// The notice's second line: "This one is 80 x 24."
inline std::string terminalSizeNow(int width, int height) {
    return "This one is " + std::to_string(width) + " x " + std::to_string(height) + ".";
}
inline constexpr std::string_view kTerminalTooSmallWayOut =
    "Make it larger, or press Esc, F3, Ctrl-C or q to leave.";
// On standard error after leaving the notice: "TAVRO needs a terminal of at least 80 x 25; this
// one is 80 x 24"
inline std::string terminalTooSmallLeft(int width, int height) {
    return std::string(kTerminalTooSmall) + "; this one is " + std::to_string(width) + " x " +
           std::to_string(height);
}
// Why TERM gives no terminal: "TERM is not set; try TERM=xterm-256color"
inline constexpr std::string_view kTerminalTypeTried = "xterm-256color";
inline std::string terminalTypeUnset() {
    return "TERM is not set; try TERM=" + std::string(kTerminalTypeTried);
}
inline std::string terminalTypeUnknown(std::string_view type) {
    return "TERM=" + std::string(type) +
           " has no description here; try TERM=" + std::string(kTerminalTypeTried);
}
// "no description of TERM=xterm-kitty here (it is in package kitty-terminfo); drawing as
// xterm-256color"
inline std::string terminalFallbackNote(std::string_view type, std::string_view package,
                                        std::string_view fallback) {
    return "no description of TERM=" + std::string(type) + " here (it is in package " +
           std::string(package) + "); drawing as " + std::string(fallback);
}
inline constexpr std::string_view kNoCurrentFolder = "cannot read the current folder";
inline constexpr std::string_view kCannotWriteOutput = "cannot write to standard output";

// tavro-logo: each follows the name of the file concerned on standard error
inline constexpr std::string_view kLogoCannotRead = "cannot read the file";
inline constexpr std::string_view kLogoNotRegularFile = "not a regular file";
inline constexpr std::string_view kLogoInputTooLarge = "the file is larger than 256 MiB";
inline constexpr std::string_view kLogoUnknownFormat =
    "not an image in PNG, JPEG, GIF, WebP or BMP";
inline constexpr std::string_view kLogoCannotDecode = "cannot decode the image";
inline constexpr std::string_view kLogoTooManyPixels = "the image has more than 100 million pixels";
inline constexpr std::string_view kLogoImageLibrary = "cannot start the image library";
inline constexpr std::string_view kLogoCannotWrite = "cannot write the picture";
inline constexpr std::string_view kLogoIsFolder = "is a folder";
// "OUT.RLE: cannot write the picture: it is the input file"
inline constexpr std::string_view kLogoOutputIsInput = "it is the input file";
inline constexpr std::string_view kLogoOutputNotRegular =
    "it is not a regular file, a pipe or a character device";
inline constexpr std::string_view kLogoLinkLeadsNowhere = "it is a link that leads nowhere";
inline constexpr std::string_view kLogoLinkOfAnotherUser =
    "it is a link of another user to a pipe or device";
inline constexpr std::string_view kLogoStreamChanged =
    "what it leads to changed while the picture was made";
// `-` for INPUT or OUTPUT, in the place of a file's name
inline constexpr std::string_view kLogoStandardInput = "standard input";
inline constexpr std::string_view kLogoStandardOutput = "standard output";
// "1 byte", "3,960 bytes"
inline std::string logoBytes(std::uintmax_t count) {
    return withThousands(count) + (count == 1 ? " byte" : " bytes");
}
// "no picture fits in 3,000 bytes; the smallest came to 3,960 bytes"
inline std::string logoNothingFits(std::uintmax_t budget, std::uintmax_t smallest) {
    return "no picture fits in " + logoBytes(budget) + "; the smallest came to " +
           logoBytes(smallest);
}
// After the Windows folder's name: "no room for a picture: WIN.CNF (62,000 bytes) and
// VGALOGO.LGO (5,000 bytes) already take 67,000 of the 65,279 bytes a start file can have"
inline constexpr std::string_view kLogoNoRoomForPicture = "no room for a picture";
inline std::string logoPiecesTakeStartFile(std::uintmax_t configSize, std::uintmax_t logoCodeSize,
                                           std::uintmax_t largestStartFile) {
    return "WIN.CNF (" + logoBytes(configSize) + ") and VGALOGO.LGO (" + logoBytes(logoCodeSize) +
           ") already take " + withThousands(configSize + logoCodeSize) + " of the " +
           logoBytes(largestStartFile) + " a start file can have";
}
// "the picture failed its own check (...); nothing was written": a bug, exit status 3
inline constexpr std::string_view kLogoCheckFailed = "the picture failed its own check";
inline constexpr std::string_view kLogoNothingWritten = "nothing was written";
inline constexpr std::string_view kLogoPreviewNeedsTerminal =
    "--preview needs a terminal of at least 80 x 25 on standard input and output";

// The preview's row 25 after the picture's name (with a name of 12 characters, exactly 80) and
// tavro-logo --preview, when the library that draws pictures as text cannot be loaded.
inline constexpr std::string_view kPictureLibraryMissing =
    "the preview needs libchafa.so.0 (package libchafa0), not installed";

}  // namespace tavro::messages
