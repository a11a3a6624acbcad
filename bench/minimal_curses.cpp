// SPDX-License-Identifier: MIT
// The floor for a full-screen ncursesw program: one 80x25 screen with a double-line frame and
// coloured text, drawn once, then a blocking wait for one key.

#include <curses.h>

#include <clocale>
#include <cwchar>

namespace {

void put(int row, int column, wchar_t character, short pair) {
    wchar_t text[2] = {character, L'\0'};
    cchar_t shape{};
    setcchar(&shape, text, A_NORMAL, pair, nullptr);
    mvadd_wch(row, column, &shape);
}

}  // namespace

int main() {
    std::setlocale(LC_ALL, "");
    initscr();
    raw();
    noecho();
    curs_set(0);
    start_color();
    init_pair(1, COLOR_BLUE, COLOR_WHITE);
    init_pair(2, COLOR_MAGENTA, COLOR_BLACK);
    init_pair(3, COLOR_WHITE, COLOR_BLACK);
    for (int row = 0; row < 24; ++row) {
        for (int column = 0; column < 80; ++column) {
            wchar_t character = L' ';
            short pair = 3;
            if (row == 0) {
                pair = 1;
                character = column == 0 ? L'╔' : column == 79 ? L'╗' : L'═';
            } else if (row == 23) {
                pair = 2;
                character = column == 0 ? L'╚' : column == 79 ? L'╝' : L'═';
            } else if (column == 0 || column == 79) {
                pair = 2;
                character = L'║';
            } else if (column >= 4 && column < 16) {
                character = static_cast<wchar_t>(L'A' + (row + column) % 26);
            }
            put(row, column, character, pair);
        }
    }
    // The last text of the screen: once it shows, the whole frame is there.
    attron(COLOR_PAIR(3));
    mvaddstr(24, 0, "READY");
    refresh();
    getch();
    endwin();
    return 0;
}
