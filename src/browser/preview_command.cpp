// SPDX-License-Identifier: MIT
#include "browser/preview_command.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/colours.hpp"
#include "core/dos_names.hpp"
#include "picture/bitmap.hpp"
#include "picture/startup_picture.hpp"
#include "screens/picture_preview.hpp"

namespace tavro {

// Reads and decodes the named picture, draws it on a cleared screen with its facts, and waits for
// a key. Drawing does not depend on the start-up check: a picture that decodes but is refused is
// still drawn, with the reason among the facts. The page and cursor in `state` are left alone.
void picturePreview(ProgramState& state, Console& console, const CommandShell& shell,
                    std::string_view name) {
    // No separator is added, so currentPath has to end with one.
    const std::string path = state.currentPath + std::string(name);
    // More than fits a start file is read only as far as the decoder's bound needs; a picture
    // that large is refused by the check anyway.
    constexpr std::size_t kMostBytes = 64 * 1024 * 1024;
    const Expected<std::vector<std::uint8_t>, std::string> bytes = shell.readFile(path, kMostBytes);
    const std::string configPath = dos_names::windowsConfiguration(state.windowsDrive);
    const std::string logoCodePath = dos_names::logoCode(state.windowsDrive);
    const std::optional<std::uint64_t> configSize = shell.fileSize(configPath);
    const std::optional<std::uint64_t> logoCodeSize = shell.fileSize(logoCodePath);

    console.setColors(colours::kBlack, colours::kBlack);
    console.clearScreen();
    PreviewFacts facts;
    if (!bytes) {
        facts = unreadableFacts(name);
    } else {
        const DecodedBitmap decoded = decodeBitmap(*bytes);
        std::optional<std::string> problem;
        std::optional<std::uint64_t> startFileBytes;
        if (decoded) {
            // Without both sizes the check still runs, against the whole limit, and startFileBytes
            // stays empty rather than giving a partial sum.
            const std::uint64_t budget = configSize && logoCodeSize
                                             ? startupPictureBudget(*configSize, *logoCodeSize)
                                             : dos_names::kLargestStartFile;
            if (const Expected<Success, std::string> shown =
                    checkStartupPicture(decoded, bytes->size(), budget);
                !shown) {
                problem = shown.failure();
            }
            if (configSize && logoCodeSize) {
                startFileBytes = *configSize + *logoCodeSize + bytes->size();
            }
            // A drawing failure replaces a refusal from the check, as only one problem is passed
            // on.
            if (Status drawn = drawPicture(console, *decoded); !drawn) {
                problem = drawn.failure().message;
            }
        }
        facts = previewFacts(name, decoded, bytes->size(), problem, startFileBytes);
    }
    drawFacts(console, facts);
    state.lastKey.clear();
    state.lastKey = console.waitKey();
}

}  // namespace tavro
