// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavro {

// The most bytes a host name can have (NAME_MAX): no host call opens a longer one.
inline constexpr std::size_t kLongestHostName = 255;

// Host names that begin with "." never show on a drive (this also hides our temp files), nor do
// names longer than kLongestHostName: an entry that could not be opened by its name is not
// offered. Every other name gets its DOS name, however long it is.
bool isHiddenHostName(std::string_view hostName);

// The counters behind the aliases of one folder, for a caller that keeps the names itself and
// so says which names are held. Used as the listing uses it: every plain name kept first,
// then one alias for each other name in byte order of the host names.
class AliasNumbers {
  public:
    // The first alias of the host name's stem, from the number after the last one handed out,
    // that `held` does not know. The caller then holds it.
    std::string next(std::string_view hostName, const std::function<bool(std::string_view)>& held);

  private:
    // By stem, so that many names sharing a stem cost no repeated search from ~1.
    std::unordered_map<std::string, int> nextNumber_;
};

// The first character of every alias that a folder of fewer than a million names hands
// `hostName`. Every alias holds a '~', so an alias can only clash with a name of the same
// initial that holds one too: the names of each initial can be given their aliases apart.
char aliasInitial(std::string_view hostName);

}  // namespace tavro
