// SPDX-License-Identifier: MIT
#include "logo/preview.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>

#include "core/colours.hpp"
#include "core/messages.hpp"
#include "picture/picture_renderer.hpp"
#include "platform/console/console.hpp"
#include "platform/console/terminal_backend.hpp"
#include "screens/picture_preview.hpp"

namespace tavro {

bool previewTerminalPresent() {
    if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1 ||
        !TerminalBackend::typeUsable()) {
        return false;
    }
    // A smaller one would hold the written picture's preview behind the notice that asks for a
    // larger terminal, keys and all, until the window grows. A terminal that tells no size is
    // left to the terminal library.
    struct winsize window {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) != 0 || window.ws_row == 0 ||
        window.ws_col == 0) {
        return true;
    }
    return window.ws_row >= kScreenRows && window.ws_col >= kScreenColumns;
}

PreviewEnd showPreview(const Bitmap& picture, std::string_view name, std::uint64_t fileBytes) {
    // Said on standard error, before the terminal is taken for a screen that would stay empty.
    if (const Status loaded = loadPictureRenderer(); !loaded) {
        return PreviewEnd{1, loaded.failure().message + ": " + loaded.failure().hostDetail};
    }
    Expected<std::unique_ptr<TerminalBackend>> backend = TerminalBackend::start();
    if (!backend) {
        return PreviewEnd{1, backend.failure().message + ": " + backend.failure().hostDetail};
    }
    {
        // A terminal smaller than 80 x 25 gets the back end's notice until it is large enough.
        Console console(**backend);
        console.setColors(colours::kBlack, colours::kBlack);
        console.clearScreen();
        // The library was loaded above, so the picture is drawn.
        [[maybe_unused]] const Status drawn = drawPicture(console, picture);
        drawFacts(console, previewFacts(name, DecodedBitmap(picture), fileBytes, std::nullopt,
                                        std::nullopt));
        console.waitKey();
        console.setColors(colours::kLightGrey, colours::kBlack);
        console.clearScreen();
        console.flush();
    }
    (*backend)->shutdown();
    return {};
}

}  // namespace tavro
