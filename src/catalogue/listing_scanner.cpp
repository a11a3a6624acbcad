#include "catalogue/listing_scanner.hpp"

#include <filesystem>
#include <optional>
#include <string>

#include "actions/info_page.hpp"
#include "catalogue/listing_item_rules.hpp"
#include "platform/command_shell.hpp"
#include "platform/console.hpp"
#include "platform/listing_file.hpp"
#include "platform/messages.hpp"

namespace tavro {

namespace {

constexpr char kEscape[] = "\x1b";

Ending failed(PlatformFailure failure) {
    return Ending{.exitStatus = 1, .failure = std::move(failure)};
}

// Where the listing lies on the host, for the report when drive C cannot be listed either.
std::string listingDetail(const CommandShell& shell) {
    return "the listing of drive C named no directory (" + shell.describeFile("c:\\files.dat") +
           ")";
}

}  // namespace

StageOutcome listingScanner(ProgramState& state, Services& services, ScanPass pass) {
    state.currentPath.clear();
    Expected<CommandOutcome> listed = services.shell.run("dir > c:\\files.dat ");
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
    while (!listing.atEnd()) {
        Expected<std::string> item = listing.readItem();
        if (!item) {
            return failed(item.failure());
        }
        if (applyItemRules(*item, state.entries, state.currentPath) == ItemOutcome::NoPoll) {
            continue;
        }
        state.lastKey = services.console.pollKey();
        if (state.lastKey == kEscape) {
            infoPage(state, services.console);
            return Stage::Quit;
        }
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
