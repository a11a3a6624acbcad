// SPDX-License-Identifier: MIT
// Hands arbitrary sets of host names to the alias mapper the listing uses, and checks it against
// the plain rules of the tests' oracle. Input: names split at '/' or NUL, of any length.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/dos_names.hpp"
#include "fuzz_check.hpp"
#include "platform/host/detail/folder_listing.hpp"
#include "platform/host/detail/short_names.hpp"
#include "support/alias_oracle.hpp"

namespace {

// One folder's names: no empty name, no duplicate. Hidden ones (a dot first, or too long for
// the host) are kept, for the mapper to pass over.
std::vector<std::string> hostNamesIn(std::string_view text) {
    std::vector<std::string> hostNames;
    std::set<std::string_view> seen;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of(std::string_view("/\0", 2));
        const std::string_view name = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!name.empty() && seen.insert(name).second) {
            hostNames.emplace_back(name);
        }
    }
    return hostNames;
}

std::map<std::string, std::string> dosNamesOf(const std::vector<std::string>& hostNames) {
    const std::vector<std::string> dosNames = tavro::folderDosNames(hostNames);
    FUZZ_CHECK(dosNames.size() == hostNames.size());
    FUZZ_CHECK(dosNames == tavro::testing::oracleDosNames(hostNames));
    std::map<std::string, std::string> byHostName;
    for (std::size_t index = 0; index < hostNames.size(); ++index) {
        byHostName.emplace(hostNames[index], dosNames[index]);
    }
    return byHostName;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> hostNames =
        hostNamesIn(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::map<std::string, std::string> byHostName = dosNamesOf(hostNames);

    std::map<std::string, int> sameUpperCase;
    for (const std::string& hostName : hostNames) {
        ++sameUpperCase[tavro::upperAscii(hostName)];
    }
    std::set<std::string> taken;
    for (const auto& [hostName, dosName] : byHostName) {
        // A hidden name has no DOS name; every other name has one, however long it is.
        FUZZ_CHECK(dosName.empty() == tavro::isHiddenHostName(hostName));
        if (dosName.empty()) {
            continue;
        }
        FUZZ_CHECK(tavro::isShortName(dosName));
        FUZZ_CHECK(taken.insert(tavro::upperAscii(dosName)).second);
        // A valid short name that no other host name shares in any case keeps its own name.
        if (tavro::isShortName(hostName) && sameUpperCase[tavro::upperAscii(hostName)] == 1) {
            FUZZ_CHECK(dosName == tavro::upperAscii(hostName));
        }
    }

    // The order a folder is read in must not change any name.
    std::vector<std::string> reversed(hostNames.rbegin(), hostNames.rend());
    FUZZ_CHECK(dosNamesOf(reversed) == byHostName);
    return 0;
}
