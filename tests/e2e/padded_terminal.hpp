// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

#include "e2e/drive_fixture.hpp"
#include "e2e/pty_harness.hpp"

namespace tavro::e2e {

// A terminal type made for the test with tic: xterm-256color, but its cursor moves and colour
// changes need padding from 9600 baud on, as a hardware terminal's description asks (hp2648
// pads its cursor moves by 20 ms). ncurses sends padding as NUL bytes, line speed times delay:
// at 4,000,000 baud a cursor move is followed by 17,777 of them, and a frame of the browser or of
// a preview comes to hundreds of kilobytes, more than any pipe holds. libvterm skips the NULs,
// so the screen reads back as on xterm.
class PaddedTerminal {
  public:
    PaddedTerminal();

    // Why the type could not be made (no tic); nullopt when it is ready.
    const std::optional<std::string>& problem() const { return problem_; }

    // Options that run the program on this type at 4,000,000 baud.
    LaunchOptions on(LaunchOptions options) const;

  private:
    TemporaryFolder folder_;
    std::optional<std::string> problem_;
};

}  // namespace tavro::e2e
