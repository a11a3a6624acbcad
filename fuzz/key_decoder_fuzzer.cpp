// SPDX-License-Identifier: MIT
// Feeds arbitrary terminal bytes to the key decoder in pieces of any size, with the escape
// delay running out at arbitrary points, as a slow or bursty terminal would deliver them. The
// same bytes after an Esc typed first must give that Esc and then the same keys, unless they
// begin with the '[' or 'O' that makes ESC the start of a sequence.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "platform/console/key_decoder.hpp"

namespace {

// One character with a code other than 0, or 0 and a scan code: nothing else is a key text.
void takeKeys(tavro::KeyDecoder& decoder, std::vector<std::string>& keys) {
    while (decoder.hasKey()) {
        std::string key = decoder.takeKey();
        FUZZ_CHECK(key.size() == 1 || key.size() == 2);
        FUZZ_CHECK((key.size() == 1) == (key[0] != '\0'));
        keys.push_back(std::move(key));
    }
    FUZZ_CHECK(decoder.takeKey().empty());
}

// The decoder gives up on a sequence once 32 bytes of it are buffered, so where a read ends
// matters for longer ones; the pieces can only be compared with the whole without them.
bool hasLongSequenceBody(std::string_view bytes) {
    std::size_t run = 0;
    for (char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        run = code >= 0x20 && code <= 0x3F ? run + 1 : 0;
        if (run >= 28) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    tavro::KeyDecoder inPieces;
    tavro::KeyDecoder whole;
    tavro::KeyDecoder afterEsc;
    afterEsc.feed("\x1b");
    std::vector<std::string> keysFromPieces;
    std::vector<std::string> keysFromWhole;
    std::vector<std::string> keysAfterEsc;
    std::optional<char> firstByte;
    std::string sinceDelay;
    bool comparable = true;

    // Between two escape delays, the bytes read in pieces must give what they give at once.
    auto delayRunsOut = [&] {
        inPieces.flush();
        FUZZ_CHECK(!inPieces.pending());
        takeKeys(inPieces, keysFromPieces);
        afterEsc.flush();
        takeKeys(afterEsc, keysAfterEsc);
        whole.feed(sinceDelay);
        whole.flush();
        takeKeys(whole, keysFromWhole);
        comparable = comparable && !hasLongSequenceBody(sinceDelay);
        if (comparable) {
            FUZZ_CHECK(keysFromPieces == keysFromWhole);
        }
        sinceDelay.clear();
    };

    while (input.remaining_bytes() > 0) {
        const std::size_t pieceSize = input.ConsumeIntegralInRange<std::size_t>(0, 40);
        const bool delayEndsHere = input.ConsumeBool();
        const std::string piece = input.ConsumeBytesAsString(pieceSize);
        inPieces.feed(piece);
        afterEsc.feed(piece);
        sinceDelay += piece;
        if (!firstByte && !piece.empty()) {
            firstByte = piece[0];
        }
        takeKeys(inPieces, keysFromPieces);
        takeKeys(afterEsc, keysAfterEsc);
        if (delayEndsHere) {
            delayRunsOut();
        }
    }
    delayRunsOut();
    if (firstByte != '[' && firstByte != 'O') {
        FUZZ_CHECK(!keysAfterEsc.empty() && keysAfterEsc.front() == "\x1b");
        FUZZ_CHECK(std::equal(keysAfterEsc.begin() + 1, keysAfterEsc.end(), keysFromPieces.begin(),
                              keysFromPieces.end()));
    }
    return 0;
}
