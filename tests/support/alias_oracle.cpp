// SPDX-License-Identifier: MIT
#include "support/alias_oracle.hpp"

#include <dirent.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <unordered_set>

#include "core/dos_names.hpp"
#include "platform/host/detail/short_names.hpp"

namespace tavro::testing {

namespace {

// Gives each name of a folder a distinct DOS name and looks up typed text among the results.
// Reading a folder collects its visible host names, passes them all at once to the naming
// function, and pairs the two lists by index. Naming goes through the names in byte order twice:
// first for those that can keep their own name, then for those that need an alias, with one set of
// taken names shared by both passes.
struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};
using DirectoryStream = std::unique_ptr<DIR, DirectoryCloser>;

bool equalIgnoringCase(std::string_view left, std::string_view right) {
    return left.size() == right.size() && upperAscii(left) == upperAscii(right);
}

}  // namespace

std::vector<std::string> oracleDosNames(const std::vector<std::string>& hostNames) {
    // Sorts indices rather than the names, so that each result can be stored at its name's place
    // in the input.
    std::vector<std::size_t> order(hostNames.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&hostNames](std::size_t left, std::size_t right) {
        return hostNames[left] < hostNames[right];
    });

    // Entries start empty, and a hidden name's entry stays so because neither pass writes to it.
    std::vector<std::string> dosNames(hostNames.size());
    std::unordered_set<std::string> taken;
    taken.reserve(hostNames.size() * 2);

    // Plain names first, so that no alias can take a name that a later host file holds as
    // its own. Of two names that differ only in case the first in byte order keeps it.
    std::vector<std::size_t> needAlias;
    for (std::size_t index : order) {
        const std::string& hostName = hostNames[index];
        // Never shown: a dot first, or longer than any host call takes (NAME_MAX).
        if ((!hostName.empty() && hostName.front() == '.') || hostName.size() > 255) {
            continue;
        }
        if (isShortName(hostName)) {
            std::string upper = upperAscii(hostName);
            // The insert copies `upper`, so it can still be moved from afterwards. If README and
            // readme both get here, 'R' (0x52) sorts before 'r' (0x72): README keeps the name and
            // readme falls through to the alias list.
            if (taken.insert(upper).second) {
                dosNames[index] = std::move(upper);
                continue;
            }
        }
        needAlias.push_back(index);
    }

    AliasNumbers numbers;
    const auto held = [&taken](std::string_view alias) {
        return taken.count(std::string(alias)) != 0;
    };
    for (std::size_t index : needAlias) {
        std::string alias = numbers.next(hostNames[index], held);
        // Must come before the next turn, whose `held` check looks in this set.
        taken.insert(alias);
        dosNames[index] = std::move(alias);
    }
    return dosNames;
}

std::optional<WholeFolderNames> WholeFolderNames::read(const std::filesystem::path& folder,
                                                       int* errorCode) {
    const DirectoryStream directory(::opendir(folder.c_str()));
    if (!directory) {
        if (errorCode != nullptr) {
            *errorCode = errno;
        }
        return std::nullopt;
    }
    std::vector<std::string> hostNames;
    while (const dirent* entry = ::readdir(directory.get())) {
        if (!isHiddenHostName(entry->d_name)) {
            hostNames.emplace_back(entry->d_name);
        }
    }
    // Needs the host names intact, so it runs before the loop below moves them out.
    std::vector<std::string> dosNames = oracleDosNames(hostNames);
    WholeFolderNames result;
    result.names_.reserve(hostNames.size());
    for (std::size_t index = 0; index < hostNames.size(); ++index) {
        result.names_.push_back({std::move(hostNames[index]), std::move(dosNames[index])});
    }
    return result;
}

const FolderName* WholeFolderNames::find(std::string_view typed) const {
    // All DOS names are tried before any host name, so text that is one file's alias finds that
    // file even if another's host name matches it. The pointer returned is into `names_`.
    for (const FolderName& name : names_) {
        if (equalIgnoringCase(name.dosName, typed)) {
            return &name;
        }
    }
    const FolderName* exact = findHostName(typed);
    if (exact != nullptr) {
        return exact;
    }
    // Of host names that differ only in case the first in byte order, whatever the folder's
    // own order.
    const FolderName* ignoringCase = nullptr;
    // With "Long Name.text" and "long name.text", typing "LONG NAME.TEXT" has no exact match and
    // gives the former, as 'L' sorts before 'l'.
    for (const FolderName& name : names_) {
        if (equalIgnoringCase(name.hostName, typed) &&
            (ignoringCase == nullptr || name.hostName < ignoringCase->hostName)) {
            ignoringCase = &name;
        }
    }
    return ignoringCase;
}

const FolderName* WholeFolderNames::findHostName(std::string_view hostName) const {
    for (const FolderName& name : names_) {
        if (name.hostName == hostName) {
            return &name;
        }
    }
    return nullptr;
}

}  // namespace tavro::testing
