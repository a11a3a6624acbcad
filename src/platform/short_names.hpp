#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// ASCII letters to upper case; every other byte stays as it is.
std::string upperAscii(std::string_view text);

// Host names that begin with "." never show on a drive (this also hides our temp files).
bool isHiddenHostName(std::string_view hostName);

// Whether `name` is a valid 8.3 name as it stands (letters of either case).
bool isShortName(std::string_view name);

// The DOS names of one folder's visible host names, in the order given: the upper-cased name
// when that is a valid, unused 8.3 name, else an alias such as PROGRA~1.TXT. Names are handed
// out in byte order of the host names, so the result does not depend on the input order.
std::vector<std::string> assignDosNames(const std::vector<std::string>& hostNames);

}  // namespace tavro
