// SPDX-License-Identifier: MIT
#pragma once

// The 16 colours of the text palette by name, and the roles the screens give them: each colour
// of the program is named here once and drawn only through these names.
namespace tavro::colours {

inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kBrown = 6;
inline constexpr int kLightGrey = 7;
inline constexpr int kDarkGrey = 8;
inline constexpr int kLightRed = 12;
inline constexpr int kLightMagenta = 13;
inline constexpr int kYellow = 14;
inline constexpr int kBrightWhite = 15;

// The screens of the actions and the information page: bright white on black.
inline constexpr int kPageText = kBrightWhite;
inline constexpr int kPageBackground = kBlack;
// A warning that stands beside a regular screen (the picture check's note, a preview's reason).
inline constexpr int kWarning = kLightRed;
// Plain facts on the preview's last row.
inline constexpr int kFacts = kLightGrey;

}  // namespace tavro::colours
