// Feeds arbitrary terminal bytes to the key decoder in pieces of any size, with the escape
// delay running out at arbitrary points, as a slow or bursty terminal would deliver them.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.hpp"
#include "platform/key_decoder.hpp"

namespace {

// One character with a code other than 0, or 0 and a scan code: nothing else is a key text.
void checkKeys(tavro::KeyDecoder& decoder) {
    while (decoder.hasKey()) {
        const std::string key = decoder.takeKey();
        FUZZ_CHECK(key.size() == 1 || key.size() == 2);
        FUZZ_CHECK((key.size() == 1) == (key[0] != '\0'));
    }
    FUZZ_CHECK(decoder.takeKey().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    tavro::KeyDecoder decoder;
    while (input.remaining_bytes() > 0) {
        const std::size_t pieceSize = input.ConsumeIntegralInRange<std::size_t>(0, 40);
        const bool delayRunsOut = input.ConsumeBool();
        decoder.feed(input.ConsumeBytesAsString(pieceSize));
        if (delayRunsOut) {
            decoder.flush();
            FUZZ_CHECK(!decoder.pending());
        }
        checkKeys(decoder);
    }
    decoder.flush();
    FUZZ_CHECK(!decoder.pending());
    checkKeys(decoder);
    return 0;
}
