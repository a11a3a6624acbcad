// SPDX-License-Identifier: MIT
#pragma once

#include <chafa.h>

#include "core/expected.hpp"

namespace tavro {

// The libchafa calls the renderer makes, looked up in the library at run time: only a picture's
// preview needs it, and loading it with GLib at start would cost every run a millisecond and
// a megabyte for a key that most runs never press.
struct ChafaCalls {
    decltype(&chafa_symbol_map_new) symbolMapNew;
    decltype(&chafa_symbol_map_add_by_range) symbolMapAddByRange;
    decltype(&chafa_symbol_map_unref) symbolMapUnref;
    decltype(&chafa_canvas_config_new) canvasConfigNew;
    decltype(&chafa_canvas_config_set_canvas_mode) canvasConfigSetCanvasMode;
    decltype(&chafa_canvas_config_set_geometry) canvasConfigSetGeometry;
    decltype(&chafa_canvas_config_set_symbol_map) canvasConfigSetSymbolMap;
    decltype(&chafa_canvas_config_set_preprocessing_enabled) canvasConfigSetPreprocessingEnabled;
    decltype(&chafa_canvas_config_set_dither_mode) canvasConfigSetDitherMode;
    decltype(&chafa_canvas_config_unref) canvasConfigUnref;
    decltype(&chafa_canvas_new) canvasNew;
    decltype(&chafa_canvas_draw_all_pixels) canvasDrawAllPixels;
    decltype(&chafa_canvas_get_char_at) canvasGetCharAt;
    decltype(&chafa_canvas_get_raw_colors_at) canvasGetRawColorsAt;
    decltype(&chafa_canvas_unref) canvasUnref;
};

// The library the preview loads.
inline constexpr const char* kChafaLibrary = "libchafa.so.0";

// Loads `library` and looks up every call; kPictureLibraryMissing, with the loader's reason as
// the detail, when the library or one of the calls is missing. The library stays loaded.
Expected<ChafaCalls> loadChafa(const char* library);

// kChafaLibrary, loaded on the first call; later calls give the same result.
const Expected<ChafaCalls>& chafa();

}  // namespace tavro
