// SPDX-License-Identifier: MIT
#include "install/install_check.hpp"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/dos_names.hpp"
#include "core/key_texts.hpp"
#include "core/messages.hpp"
#include "core/text.hpp"
#include "platform/console/console.hpp"
#include "platform/dos/command_shell.hpp"
#include "platform/dos/listing_file.hpp"
#include "screens/quit_prompt.hpp"

namespace tavro {

namespace {

// Finds the drive that holds Windows and checks that the pieces of the start file can be found
// there, by running dir into the listing file and reading that back. installCheck lists the root,
// then the WINDOWS folder, then its SYSTEM folder, each through examine, which raises the flags of
// the patterns it meets. examine never lowers a flag, so a flag must be cleared before a listing
// that is to decide it. A missing piece or Esc ends at the quit prompt, a platform failure in the
// error report.
struct Flags {
    bool windowsDirFound = false;
    bool winComFound = false;
    bool systemDirFound = false;
    bool winCnfFound = false;
    bool vgaLgoFound = false;
};

// One pattern tested against the start of every item of a listing; the twelve-character ones
// are the name and extension columns of a listing line.
struct Pattern {
    std::string_view start;
    // A pointer to member, so that one loop in examine can set whichever flag the caller pairs
    // with the text.
    bool Flags::*flag;
};

// Lists one folder of the drive and sets each pattern's flag when an item begins with it.
Status examine(Services& services, const std::string& command, Flags& flags,
               std::initializer_list<Pattern> patterns) {
    Expected<CommandOutcome> listed = services.shell.run(command);
    if (!listed) {
        return listed.failure();
    }
    ListingFile& listing = services.listing;
    if (Status opened = listing.open(); !opened) {
        return opened.failure();
    }
    while (!listing.atEnd()) {
        Expected<std::string> item = listing.readItem();
        if (!item) {
            listing.close();
            return item.failure();
        }
        for (const Pattern& pattern : patterns) {
            if (item->starts_with(pattern.start)) {
                flags.*pattern.flag = true;
            }
        }
    }
    listing.close();
    return Success{};
}

Ending failureScreen(ProgramState& state, Console& console, const Flags& flags,
                     const std::string& checkDrive) {
    console.clearScreen();
    console.beep();
    console.writeLine(messages::kFilesMissing);
    console.writeLine("");
    if (!flags.winComFound) {
        console.writeLine(messages::needWinCom(checkDrive));
    }
    if (!flags.systemDirFound) {
        console.writeLine(messages::kNoSystemFolder);
    }
    if (!flags.winCnfFound) {
        console.writeLine(messages::needWinCnf(checkDrive));
    }
    if (!flags.vgaLgoFound) {
        console.writeLine(messages::needVgaLogo(checkDrive));
    }
    return quitPrompt(state, console);
}

Ending failed(PlatformFailure failure) {
    return Ending::failed(std::move(failure));
}

}  // namespace

std::optional<Ending> installCheck(ProgramState& state, Services& services) {
    Console& console = services.console;
    std::string checkDrive = "c";
    Flags flags;
    for (;;) {
        flags.windowsDirFound = false;
        if (Status examined =
                examine(services,
                        "dir " + checkDrive + ":\\ > " + std::string(dos_names::kListingFile) + " ",
                        flags, {{"WINDOWS", &Flags::windowsDirFound}});
            !examined) {
            return failed(examined.failure());
        }
        if (flags.windowsDirFound) {
            break;
        }
        // The drive prompt, shown anew on a cleared screen for every refused key.
        for (;;) {
            console.clearScreen();
            console.beep();
            console.writeLine(messages::kWhereIsWindows);
            state.lastKey = console.waitKey();
            if (state.lastKey == keys::kEscape) {
                return quitPrompt(state, console);
            }
            if (isDriveLetterKey(state.lastKey)) {
                break;
            }
        }
        console.writeLine(state.lastKey);
        checkDrive = state.lastKey;
    }

    flags.winComFound = false;
    flags.systemDirFound = false;
    flags.winCnfFound = false;
    flags.vgaLgoFound = false;
    if (Status examined = examine(
            services,
            "dir " + checkDrive + ":\\windows > " + std::string(dos_names::kListingFile) + " ",
            flags, {{"WIN      COM", &Flags::winComFound}, {"SYSTEM", &Flags::systemDirFound}});
        !examined) {
        return failed(examined.failure());
    }
    // Without WIN.COM or SYSTEM the SYSTEM folder is not listed, so its two pieces show as
    // missing too.
    if (!flags.winComFound || !flags.systemDirFound) {
        return failureScreen(state, console, flags, checkDrive);
    }

    flags.winCnfFound = false;
    flags.vgaLgoFound = false;
    if (Status examined = examine(
            services,
            "dir " + checkDrive + ":\\windows\\system > " + std::string(dos_names::kListingFile) +
                " ",
            flags, {{"WIN      CNF", &Flags::winCnfFound}, {"VGALOGO  LGO", &Flags::vgaLgoFound}});
        !examined) {
        return failed(examined.failure());
    }
    if (!flags.winCnfFound || !flags.vgaLgoFound) {
        return failureScreen(state, console, flags, checkDrive);
    }
    state.windowsDrive = checkDrive;
    return std::nullopt;
}

}  // namespace tavro
