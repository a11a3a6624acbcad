// SPDX-License-Identifier: MIT
#pragma once

#include <termios.h>

#include <csignal>

namespace tavro {

// What the terminal's signal handlers share with the back end. Only one terminal is taken at a
// time, since the handlers are process-wide; they may only use async-signal-safe calls, so the
// bytes that give the terminal back are prepared at start.

// The pipe whose byte wakes the key wait after a signal.
extern int gWakePipe[2];
// The terminal, for the restore: standard output is lent to the frame being gathered while a
// refresh runs, and a stop or crash then must still reach the terminal.
extern int gTerminal;
extern volatile std::sig_atomic_t gTerminationSignal;
extern volatile std::sig_atomic_t gResizePending;
extern volatile std::sig_atomic_t gResumePending;
// Whether a stop or crash gives the terminal back.
extern volatile std::sig_atomic_t gRestoreArmed;
// The modes the terminal had before the program took it.
extern struct termios gSavedModes;

// Installs the program's handlers, leaving alone what was ignored or handled already, and keeps
// the dispositions from before, to fall back on and to hand signals on to. Called before
// ncurses starts, which then installs none of its own.
void takeSignals();
// Puts back every disposition takeSignals kept.
void giveSignalsBack();
// The bytes that leave the program's screen and show the cursor again, from the current
// terminal type's capabilities; a terminal without an alternate screen is cleared too.
void prepareRestoreBytes(bool hasAlternateScreen);
// Drops what the terminal has not read yet, so that the restore cannot wait behind it on a
// terminal that does not read.
void dropUnreadOutput();

// Marks the writes of a frame or of the restore for the signal handlers.
class FrameWrite {
  public:
    FrameWrite();
    ~FrameWrite();
    FrameWrite(const FrameWrite&) = delete;
    FrameWrite& operator=(const FrameWrite&) = delete;
};

}  // namespace tavro
