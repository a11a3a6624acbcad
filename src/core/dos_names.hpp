// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavro {

// The rules every DOS name follows, on host folders and disk images alike.

// ASCII letters to upper case; every other byte stays as it is: DOS folds only these.
std::string upperAscii(std::string_view text);

// Letters, digits and !#$%&'()-@^_`{}~: what a short name may hold besides its dot.
bool isShortNameCharacter(unsigned char character);

// Whether `name` is a valid 8.3 name as it stands (letters of either case).
bool isShortName(std::string_view name);

}  // namespace tavro

// The fixed DOS names the program works with.
namespace tavro::dos_names {

// The largest .COM program DOS loads, and so the largest start file.
inline constexpr std::uintmax_t kLargestStartFile = 65'279;

// The scratch file every listing is written to and read back from.
inline constexpr std::string_view kListingFile = "c:\\files.dat";

// The two pieces of the Windows installation that the start file is made of, and the start
// file, on the drive where Windows was found (a drive text such as "c").
inline std::string windowsConfiguration(std::string_view drive) {
    return std::string(drive) + ":\\windows\\system\\win.cnf";
}
inline std::string logoCode(std::string_view drive) {
    return std::string(drive) + ":\\windows\\system\\vgalogo.lgo";
}
inline std::string startFile(std::string_view drive) {
    return std::string(drive) + ":\\windows\\win2.com";
}

}  // namespace tavro::dos_names
