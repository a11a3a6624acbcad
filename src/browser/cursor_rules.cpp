#include "browser/cursor_rules.hpp"

#include <string>

namespace tavro {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view kEnter = "\r"sv;
constexpr std::string_view kUp = "\0\x48"sv;
constexpr std::string_view kDown = "\0\x50"sv;
constexpr std::string_view kLeft = "\0\x4B"sv;
constexpr std::string_view kRight = "\0\x4D"sv;
constexpr std::string_view kF1 = "\0\x3B"sv;
constexpr std::string_view kF2 = "\0\x3C"sv;
constexpr std::string_view kF3 = "\0\x3D"sv;

KeyDecision moveToColumn(int index, int column) {
    return {SelectionCursor{.index = index, .column = column, .row = 1}, KeyAction::MovedToColumn};
}

KeyDecision enter(const EntryTable& entries, SelectionCursor cursor) {
    if (cursor.index > entries.count) {
        return {cursor, KeyAction::None};
    }
    const std::string& name = entries.name(cursor.index);
    if (isPicture(name)) {
        return {cursor, KeyAction::ChoosePicture};
    }
    if (name == ".") {
        return {cursor, KeyAction::ListAgain};
    }
    if (name == "..") {
        return {cursor, KeyAction::EnterParent};
    }
    return {cursor, KeyAction::EnterDirectory};
}

}  // namespace

KeyDecision decideKey(const EntryTable& entries, SelectionCursor cursor, std::string_view key) {
    const int count = entries.count;
    if (key == kDown && cursor.index < count && cursor.row < 15) {
        return {{cursor.index + 1, cursor.column, cursor.row + 1}, KeyAction::MovedInColumn};
    }
    if (key == kUp && cursor.row > 1) {
        return {{cursor.index - 1, cursor.column, cursor.row - 1}, KeyAction::MovedInColumn};
    }
    if (key == kF1) {
        return {cursor, KeyAction::ShowInfoPage};
    }
    if (key == kEnter) {
        return enter(entries, cursor);
    }
    if (key == kF2) {
        return {cursor, KeyAction::ChangeDrive};
    }
    if (key == kF3) {
        return {cursor, KeyAction::Quit};
    }
    if (key == kRight && count > 15 && cursor.index < 16) {
        return moveToColumn(16, 20);
    }
    if (key == kRight && count > 30 && cursor.index < 31) {
        return moveToColumn(31, 35);
    }
    if (key == kLeft && cursor.index > 30) {
        return moveToColumn(16, 20);
    }
    if (key == kLeft && cursor.index > 15) {
        return moveToColumn(1, 5);
    }
    return {cursor, KeyAction::None};
}

}  // namespace tavro
