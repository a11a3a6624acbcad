// SPDX-License-Identifier: MIT
#include "picture/chafa_library.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/messages.hpp"

namespace tavro {
namespace {

TEST(ChafaLibrary, LoadsEveryCallFromTheInstalledLibrary) {
    const Expected<ChafaCalls>& loaded = chafa();
    ASSERT_TRUE(loaded) << loaded.failure().hostDetail;
    EXPECT_NE(loaded.value().canvasGetRawColorsAt, nullptr);
    EXPECT_EQ(&chafa(), &loaded);
}

// A host without the library, and one where the name leads to a library without its calls (an
// older or a foreign one): the preview's message, with the loader's reason beside it.
TEST(ChafaLibrary, AMissingLibraryOrCallIsAFailureNotACrash) {
    const struct {
        const char* library;
        std::string detailHas;
    } cases[] = {
        {"libtavro-no-such-library.so.0", "libtavro-no-such-library.so.0"},
        {"libm.so.6", "libm.so.6: no chafa_symbol_map_new"},
    };
    for (const auto& example : cases) {
        const Expected<ChafaCalls> loaded = loadChafa(example.library);
        ASSERT_FALSE(loaded) << example.library;
        EXPECT_EQ(loaded.failure().message, messages::kPictureLibraryMissing);
        EXPECT_NE(loaded.failure().hostDetail.find(example.detailHas), std::string::npos)
            << loaded.failure().hostDetail;
    }
}

}  // namespace
}  // namespace tavro
