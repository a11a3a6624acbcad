// SPDX-License-Identifier: MIT
#pragma once

// Helpers shared by the browsing and the whole-job cases on the real binary.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "e2e/pty_harness.hpp"

namespace tavro::e2e::cases {

inline constexpr std::string_view kPressAnyKey = "<PRESS ANY KEY>";
inline constexpr CellColors kHighlighted{1, 7};
inline constexpr CellColors kDirectoryLook{8, 0};
inline constexpr CellColors kPictureLook{15, 0};
inline constexpr CellColors kStartupColors{7, 0};

// Drive letters to host folders; drive C's folder is also where the program starts unless
// `startIn` names a folder inside it.
inline LaunchOptions onDrives(const std::map<char, std::filesystem::path>& drives,
                              const std::filesystem::path& startIn = {}) {
    LaunchOptions options;
    for (const auto& [letter, folder] : drives) {
        options.environment[std::string("TAVRO_DRIVE_") + letter] = folder.string();
    }
    options.workingDirectory = startIn.empty() ? drives.at('C') : startIn;
    return options;
}

// A row without its trailing blanks.
inline std::string lineAt(const PtySession& session, int row) {
    std::string text = session.rowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Rows `first` to `last`, trailing blanks removed, each followed by '\n'.
inline std::string linesAt(const PtySession& session, int first, int last) {
    std::string text;
    for (int row = first; row <= last; ++row) {
        text += lineAt(session, row) + "\n";
    }
    return text;
}

// Every cell of the 80 x 25 screen, its text and then its colours, one row to a line: equal
// pictures are equal screens.
inline std::string screenPicture(const PtySession& session) {
    std::string picture = session.screenText() + "\n";
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const CellColors colors = session.colorsAt(row, column);
            picture += static_cast<char>('a' + colors.foreground);
            picture += static_cast<char>('a' + colors.background);
        }
        picture += '\n';
    }
    return picture;
}

inline bool screenShows(const PtySession& session, std::string_view text) {
    return session.screenText().find(text) != std::string::npos;
}

// The same colours on every cell of a row from `first` to `last` column.
inline ::testing::AssertionResult spanHasColors(const PtySession& session, int row, int first,
                                                int last, CellColors expected) {
    for (int column = first; column <= last; ++column) {
        const CellColors actual = session.colorsAt(row, column);
        if (!(actual == expected)) {
            return ::testing::AssertionFailure()
                   << "row " << row << " column " << column << ": " << actual.foreground << " on "
                   << actual.background << ", expected " << expected.foreground << " on "
                   << expected.background;
        }
    }
    return ::testing::AssertionSuccess();
}

// Presses one key at the closing prompt, which must stand at row 18, column 30, and gives the
// exit status (-1 when the program did not end by itself in time).
inline int answerQuitPrompt(PtySession& session) {
    if (!session.waitForText(18, 30, kPressAnyKey)) {
        ADD_FAILURE() << "no closing prompt:\n" << session.screenText();
        return -1;
    }
    session.typeCharacter('x');
    const auto end = session.waitExit();
    if (!end || !end->exitStatus) {
        ADD_FAILURE() << "the program did not end with a status";
        return -1;
    }
    return *end->exitStatus;
}

}  // namespace tavro::e2e::cases
