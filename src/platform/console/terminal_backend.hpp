// SPDX-License-Identifier: MIT
#pragma once

#include <unistd.h>

#include <bitset>
#include <memory>
#include <string>

#include "core/expected.hpp"
#include "platform/console/console_backend.hpp"
#include "platform/console/frame_gatherer.hpp"
#include "platform/console/key_input.hpp"
#include "platform/console/terminal_colors.hpp"

struct screen;

namespace tavro {

// The console on the real terminal of standard input and output. ncursesw draws the cells; the
// key bytes are read from standard input and decoded here. Only one can exist at a time, since
// the signal handlers that restore the terminal are process-wide.
class TerminalBackend : public ConsoleBackend {
  public:
    // Takes over the terminal. Fails when the terminal type is unknown or the terminal modes
    // cannot be read.
    static Expected<std::unique_ptr<TerminalBackend>> start();
    // Whether the terminal type start would take over is known and addresses the cursor, asked
    // without taking the terminal.
    static bool typeUsable();

    ~TerminalBackend() override;
    TerminalBackend(const TerminalBackend&) = delete;
    TerminalBackend& operator=(const TerminalBackend&) = delete;

    void present(const ScreenCells& cells) override;
    std::string pollKey() override;
    std::string heldKey() override;
    std::string waitKey() override;
    void discardKeys() override;
    void beep() override;

    // Leaves the terminal as it was found. Safe to call more than once; the destructor calls it.
    void shutdown();

  private:
    TerminalBackend() = default;

    Status setUp();
    // The modes, colours and pairs of the screen newterm has just set up.
    void takeScreen();
    std::string nextKey(bool block);
    void handleEvents();
    void resume();
    [[noreturn]] void endBySignal(int signalNumber);
    // Esc, F3, Ctrl-C or q at the notice: the terminal back, a line on standard error, status 1.
    [[noreturn]] void leaveAtTheNotice();
    // With showNow false the screen goes to the terminal with the next frame, unless it is the
    // notice of a small terminal.
    void takeNewSize(bool showNow = true);
    void layOut(bool showNow);
    void drawCell(std::size_t index, const Cell& cell);
    void refreshInOneWrite();
    void openFrameDescriptors();
    void closeFrameDescriptors();

    struct ::screen* screen_ = nullptr;
    bool active_ = false;
    bool hasAlternateScreen_ = true;
    bool tooSmall_ = false;
    ColorDepth depth_ = ColorDepth::Monochrome;
    std::bitset<128> pairsMade_;
    // What the program last asked for, and what the ncurses screen holds.
    ScreenCells wanted_{};
    ScreenCells shown_{};
    KeyInput input_{STDIN_FILENO, -1};
    FrameGatherer gatherer_;
};

}  // namespace tavro
