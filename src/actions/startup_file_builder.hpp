#pragma once

#include <cstdint>
#include <string>

#include "core/program_state.hpp"
#include "core/stage.hpp"

namespace tavro {

// The largest .COM image DOS will load: it reads at most 0xFF00 bytes and refuses an image that
// fills all of them.
inline constexpr std::uintmax_t kLargestStartFile = 65'279;

// The one "copy /b" line that joins WIN.CNF, VGALOGO.LGO and the chosen picture into
// WIN2.COM in the WINDOWS folder of the drive where Windows was found.
std::string startupCopyCommand(const ProgramState& state);

// The Build stage: writes WIN2.COM from the chosen picture, then ends the program through the
// quit prompt. Ends with status 1 when WIN2.COM was not written.
Ending startupFileBuilder(ProgramState& state, Services& services);

}  // namespace tavro
