// SPDX-License-Identifier: MIT
#include "catalogue/listing_scanner.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "catalogue/listing_item_rules.hpp"
#include "core/dos_names.hpp"
#include "core/key_texts.hpp"
#include "core/messages.hpp"
#include "platform/console/console.hpp"
#include "platform/dos/command_shell.hpp"
#include "platform/dos/listing_file.hpp"
#include "screens/info_page.hpp"

namespace tavro {

namespace {

Ending failed(PlatformFailure failure) {
    return Ending::failed(std::move(failure));
}

// Where the listing lies on the host, for the report when drive C cannot be listed either.
std::string listingDetail(const CommandShell& shell) {
    return messages::driveCListingNamedNoFolder(shell.describeFile(dos_names::kListingFile));
}

}  // namespace

StageOutcome scan(ProgramState& state, Services& services, ScanPass pass,
                  std::chrono::microseconds pollInterval) {
    state.currentPath.clear();
    Expected<CommandOutcome> listed =
        services.shell.run("dir > " + std::string(dos_names::kListingFile) + " ");
    if (!listed) {
        return failed(listed.failure());
    }
    ListingFile& listing = services.listing;
    if (Status opened = listing.open(); !opened) {
        return failed(opened.failure());
    }
    // Names above the new count keep what an earlier scan left there.
    state.entries.count = 0;
    state.entries.dropped = 0;
    // A new listing opens on its first page.
    state.page = 1;
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> lastRead;
    // The newest polled item took no key, and the terminal was not read for it.
    bool readOwed = false;
    // Each polled item takes one key: one already read from the terminal when there is one, as
    // pollKey would give it too, so that no key typed ahead is skipped. Only reading the
    // terminal, the costly part, is paced.
    const auto escapePressed = [&](bool readTerminal) {
        if (readTerminal) {
            lastRead = Clock::now();
            state.lastKey = services.console.pollKey();
            readOwed = false;
        } else {
            state.lastKey = services.console.heldKey();
            readOwed = state.lastKey.empty();
        }
        return state.lastKey == keys::kEscape;
    };
    while (!listing.atEnd()) {
        Expected<std::string> item = listing.readItem();
        if (!item) {
            return failed(item.failure());
        }
        if (applyItemRules(*item, state.entries, state.currentPath) == ItemOutcome::NoPoll) {
            continue;
        }
        const bool readTerminal =
            !lastRead || pollInterval.count() <= 0 || Clock::now() - *lastRead >= pollInterval;
        if (escapePressed(readTerminal)) {
            infoPage(state, services.console);
            return Stage::Quit;
        }
    }
    // The last polled item's read, done now: it took nothing, so it is the poll it would have
    // been, a little later.
    if (readOwed && escapePressed(true)) {
        infoPage(state, services.console);
        return Stage::Quit;
    }
    if (state.currentPath.empty()) {
        listing.close();
        // Drive C already gave a listing without a directory line: switching again would loop
        // with no item left for Esc to stop it.
        if (pass == ScanPass::AfterSwitchToDriveC) {
            return failed(PlatformFailure{.message = std::string(messages::kDriveCUnreadable),
                                          .hostDetail = listingDetail(services.shell)});
        }
        Expected<CommandOutcome> switched = services.shell.run("c:");
        if (!switched) {
            return failed(switched.failure());
        }
        return Stage::Scan;
    }
    listing.close();
    rootFixUp(state.currentPath);
    return Stage::Redraw;
}

}  // namespace tavro
