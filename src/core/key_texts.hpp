// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

// The key texts the stages act on: one character for a key with a character code, or
// character 0 and the PC scan code for an extended key. A key matches only a text equal to it in
// every character and in length, so Shift+F3 (its own scan code) is not F3.
namespace tavro::keys {

using namespace std::string_view_literals;

inline constexpr std::string_view kEnter = "\r"sv;
inline constexpr std::string_view kEscape = "\x1b"sv;
inline constexpr std::string_view kUp = "\0\x48"sv;
inline constexpr std::string_view kDown = "\0\x50"sv;
inline constexpr std::string_view kLeft = "\0\x4B"sv;
inline constexpr std::string_view kRight = "\0\x4D"sv;
inline constexpr std::string_view kF1 = "\0\x3B"sv;
inline constexpr std::string_view kF2 = "\0\x3C"sv;
inline constexpr std::string_view kF3 = "\0\x3D"sv;
inline constexpr std::string_view kF4 = "\0\x3E"sv;
inline constexpr std::string_view kPageUp = "\0\x49"sv;
inline constexpr std::string_view kPageDown = "\0\x51"sv;

}  // namespace tavro::keys
