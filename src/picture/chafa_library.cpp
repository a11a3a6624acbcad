// SPDX-License-Identifier: MIT
#include "picture/chafa_library.hpp"

#include <dlfcn.h>

#include <string>

#include "core/messages.hpp"

namespace tavro {

namespace {

// Fills a table of libchafa function pointers at run time. chafa() runs loadChafa once and keeps
// the outcome; loadChafa opens the library, then looks up one symbol for each field. Both ways to
// fail go through missing(), which joins the fixed message to a detail, so a caller gets either a
// complete table or a failure, never a table with gaps.
PlatformFailure missing(std::string detail) {
    return PlatformFailure{std::string(messages::kPictureLibraryMissing), std::move(detail)};
}

}  // namespace

Expected<ChafaCalls> loadChafa(const char* library) {
    // Never closed: the calls are kept for the rest of the process, and libchafa's thread pool
    // may still run code of it.
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror may return null, and a std::string cannot be built from that, so the library's
        // name stands in.
        const char* reason = ::dlerror();
        return missing(reason != nullptr ? reason : library);
    }
    ChafaCalls calls{};
    // The first call that is missing.
    std::string absent;
    // Call is deduced from the field, whose type comes from chafa.h, so the cast follows the
    // header's signature. Nothing checks that the name belongs to the field: each pair below has
    // to match by hand.
    const auto find = [&]<typename Call>(Call& call, const char* name) {
        void* found = ::dlsym(handle, name);
        if (found == nullptr) {
            if (absent.empty()) {
                absent = std::string(library) + ": no " + name;
            }
            return;
        }
        call = reinterpret_cast<Call>(found);
    };
    find(calls.symbolMapNew, "chafa_symbol_map_new");
    find(calls.symbolMapAddByRange, "chafa_symbol_map_add_by_range");
    find(calls.symbolMapUnref, "chafa_symbol_map_unref");
    find(calls.canvasConfigNew, "chafa_canvas_config_new");
    find(calls.canvasConfigSetCanvasMode, "chafa_canvas_config_set_canvas_mode");
    find(calls.canvasConfigSetGeometry, "chafa_canvas_config_set_geometry");
    find(calls.canvasConfigSetSymbolMap, "chafa_canvas_config_set_symbol_map");
    find(calls.canvasConfigSetPreprocessingEnabled,
         "chafa_canvas_config_set_preprocessing_enabled");
    find(calls.canvasConfigSetDitherMode, "chafa_canvas_config_set_dither_mode");
    find(calls.canvasConfigUnref, "chafa_canvas_config_unref");
    find(calls.canvasNew, "chafa_canvas_new");
    find(calls.canvasDrawAllPixels, "chafa_canvas_draw_all_pixels");
    find(calls.canvasGetCharAt, "chafa_canvas_get_char_at");
    find(calls.canvasGetRawColorsAt, "chafa_canvas_get_raw_colors_at");
    find(calls.canvasUnref, "chafa_canvas_unref");
    // Closing is possible here because no looked-up call has been run and the table is dropped.
    if (!absent.empty()) {
        // An older libchafa, or another library under its name.
        ::dlclose(handle);
        return missing(absent);
    }
    return calls;
}

const Expected<ChafaCalls>& chafa() {
    // A static local is initialised once even when threads race to it. A failure is kept too, so
    // it is not tried again.
    static const Expected<ChafaCalls> loaded = loadChafa(kChafaLibrary);
    return loaded;
}

}  // namespace tavro
