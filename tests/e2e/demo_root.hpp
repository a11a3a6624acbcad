// SPDX-License-Identifier: MIT
#pragma once

// The demo drive's root browser, the first screen most cases on the real binary start from.

#include <filesystem>
#include <string>
#include <string_view>

#include "e2e/pty_harness.hpp"

namespace tavro::e2e::demo_root {

inline constexpr std::string_view kTitle = "TAVRO V1.2";
inline constexpr std::string_view kPressAnyKey = "<PRESS ANY KEY>";

// Drive C on `driveC`, where the program also starts.
inline LaunchOptions onDrive(const std::filesystem::path& driveC) {
    LaunchOptions options;
    options.workingDirectory = driveC;
    options.environment["TAVRO_DRIVE_C"] = driveC.string();
    return options;
}

// The browser of the demo drive's root is up: title, path line and the first entry.
inline bool rootBrowserShown(const PtySession& session) {
    return session.textAt(1, 32, kTitle.size()) == kTitle &&
           session.textAt(3, 15, 10) == "PATH = C:\\" && session.textAt(6, 5, 9) == "PICS<DIR>";
}

// The browser of the demo drive's root: PICS and WINDOWS, the first highlighted.
inline bool browserShown(const PtySession& session) {
    return session.textAt(1, 32, kTitle.size()) == kTitle &&
           session.textAt(6, 5, 9) == "PICS<DIR>" && session.colorsAt(6, 5) == CellColors{1, 7} &&
           session.textAt(7, 5, 12) == "WINDOWS<DIR>";
}

}  // namespace tavro::e2e::demo_root
