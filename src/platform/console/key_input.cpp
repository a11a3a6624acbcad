// SPDX-License-Identifier: MIT
#include "platform/console/key_input.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

namespace tavro {

// Polls the wake pipe and the input together, then reads the input at most once, so the caller
// loops and looks at its signal flags and the decoder between calls.
KeyInput::Wait KeyInput::wait(int timeoutMilliseconds, bool keysWanted) {
    // poll reports a hang-up or an error unasked, so watching for no events still sees them.
    std::array<pollfd, 2> watched{
        {{wake_, POLLIN, 0}, {input_, static_cast<short>(keysWanted ? POLLIN : 0), 0}}};
    const int ready = ::poll(watched.data(), watched.size(), timeoutMilliseconds);
    if (ready < 0) {
        return Wait::Woken;  // EINTR: a signal
    }
    if (ready == 0) {
        return Wait::TimedOut;
    }
    if (watched[0].revents != 0) {
        std::array<char, 64> drain{};
        // Needs a non-blocking pipe: the loop ends when read fails on the empty pipe. A byte left
        // in it would end the next poll at once.
        while (::read(wake_, drain.data(), drain.size()) > 0) {
        }
    }
    if (watched[1].revents == 0) {
        return Wait::Woken;
    }
    // POLLIN was not requested, so only a hang-up or an error can be set here.
    if (!keysWanted) {
        return Wait::Ended;
    }
    std::array<char, 256> bytes{};
    const ssize_t count = ::read(input_, bytes.data(), bytes.size());
    if (count > 0) {
        decoder_.feed(std::string_view(bytes.data(), static_cast<std::size_t>(count)));
        return Wait::Bytes;
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
        return Wait::Woken;
    }
    return Wait::Ended;
}

}  // namespace tavro
