// SPDX-License-Identifier: MIT
#include "app/usage.hpp"

#include "core/text.hpp"

#ifndef TAVRO_VERSION
#error "TAVRO_VERSION comes from the build: the project's version"
#endif

namespace tavro {
namespace {

// Holds the fixed help, version and usage texts and decides, from the arguments alone, whether the
// program answers on the command line or goes on to run. main passes on what follows the program
// name: nullopt lets it continue to the terminal check, while a reply is printed and its exit
// status returned. Nothing is printed here; the reply carries the text for each stream. The texts
// are views over string literals, so the views handed out stay valid for the whole run.
constexpr std::string_view kUsage = "Usage: tavro [--help | --version]\n";

// The three literals are joined at compile time, so TAVRO_VERSION has to expand to a string
// literal with its own quotes: "1.2" gives "tavro 1.2" and a newline.
constexpr std::string_view kVersion = "tavro " TAVRO_VERSION "\n";

// The first line repeats kUsage by hand, so a change to the options has to be made in both. The
// page of 45 and exit status 2 likewise restate kPageEntries and kMisuseExitStatus.
constexpr std::string_view kHelp =
    "Usage: tavro [--help | --version]\n"
    "\n"
    "Gives Windows 3.1 a new start-up picture. Browse the drives for .RLE\n"
    "pictures; Enter on one writes WIN2.COM into the WINDOWS folder: WIN.CNF and\n"
    "VGALOGO.LGO from WINDOWS\\SYSTEM, then the picture. Start Windows with\n"
    "WIN2.COM afterwards; WIN.COM is never changed. Needs a terminal of at least\n"
    "80 x 25; a smaller one shows a notice until it is enlarged, and Esc, F3,\n"
    "Ctrl-C or q there leave.\n"
    "\n"
    "Drives:\n"
    "  TAVRO_DRIVE_A ... TAVRO_DRIVE_Z  the host folder behind each drive letter.\n"
    "  Without TAVRO_DRIVE_C, drive C is the folder tavro is started in.\n"
    "  Drive C starts in the folder tavro is started in when that folder lies\n"
    "  inside it, else at its root; every other drive starts at its root. Each\n"
    "  drive keeps its own current folder, and nothing leads outside a drive's\n"
    "  folder. At start, drive C must hold WINDOWS with WIN.COM and SYSTEM, and\n"
    "  SYSTEM must hold WIN.CNF and VGALOGO.LGO; when C has no WINDOWS, tavro\n"
    "  asks for the drive letter.\n"
    "  A variable may name a PC emulator's disk image instead: a raw image or a\n"
    "  fixed VHD, read in place, or a dynamic VHD, qcow2, VDI, single-file VMDK\n"
    "  or VHDX, told by its content and served by qemu-nbd (packages qemu-utils\n"
    "  and libnbd0). IMAGE is its first FAT12 or FAT16 partition, or the whole\n"
    "  image when it is one bare volume; IMAGE#N is partition N, as fdisk -l\n"
    "  numbers it. The image is locked while tavro runs; stop the emulator first.\n"
    "\n"
    "Keys:\n"
    "  Up, Down     move within a column\n"
    "  Right, Left  go to the first entry of the next or previous column\n"
    "  PgDn, PgUp   go to the first entry of the next or previous page of 45\n"
    "  Enter        open the folder, or write WIN2.COM from the picture\n"
    "  F1           information page (any key returns)\n"
    "  F2           change drive: type the letter\n"
    "  F3           leave (any key ends)\n"
    "  F4           show the picture full screen (any key returns)\n"
    "  Esc          stop a folder listing being read; leave at the drive prompt\n"
    "\n"
    "Files written:\n"
    "  C:\\FILES.DAT      the listing of the folder being browsed, left on disk\n"
    "  WINDOWS\\WIN2.COM  the new start file, on the drive where Windows was found\n"
    "\n"
    "Exit status:\n"
    "  0  a regular end\n"
    "  1  WIN2.COM could not be written, an operation failed (after its report),\n"
    "     standard input or output is not a usable terminal, or the notice of a\n"
    "     terminal smaller than 80 x 25 was left\n"
    "  2  an unknown argument\n"
    "\n"
    "Options:\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

}  // namespace

std::optional<CommandLineReply> replyToArguments(std::span<const std::string_view> arguments) {
    if (arguments.empty()) {
        // This return has to come first: front() on an empty span is undefined.
        return std::nullopt;
    }
    const std::string_view first = arguments.front();
    const bool known = first == "--help" || first == "--version";
    // When this fails although `known` is true, there are at least two arguments, which keeps
    // arguments[1] below in range. "--help --version" is therefore refused, naming "--version".
    if (known && arguments.size() == 1) {
        return CommandLineReply{.exitStatus = 0,
                                .standardOutput = std::string(first == "--help" ? kHelp : kVersion),
                                .standardError = {}};
    }
    // The first argument that cannot stand where it is: an unknown one, or anything after a
    // known option.
    const std::string_view offending = known ? arguments[1] : first;
    // main writes standardError out byte for byte, so the user's argument has to go through
    // printable() here.
    return CommandLineReply{.exitStatus = kMisuseExitStatus,
                            .standardOutput = {},
                            .standardError = "tavro: unexpected argument '" + printable(offending) +
                                             "'\n" + std::string(kUsage) +
                                             "Try 'tavro --help' for more.\n"};
}

std::string_view helpText() {
    return kHelp;
}

std::string_view versionText() {
    return kVersion;
}

std::string_view usageLine() {
    return kUsage;
}

}  // namespace tavro
