// SPDX-License-Identifier: MIT
#include "logo/image_loading.hpp"

#include <malloc.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/messages.hpp"
#include "logo/lanczos_enlargement.hpp"
#include "picture/bitmap.hpp"
#include "picture/picture_reasons.hpp"
#include "picture/startup_picture.hpp"
#include "picture/vga_palette.hpp"

namespace tavro {

namespace {

// Memory stays bounded whatever a header claims: 100 million pixels of 16-bit RGB with alpha
// are 800 MB, and the library spills an image that large to a temporary file.
constexpr std::uint64_t kMostSourcePixels = 100'000'000;

// Of everything the image library can load, these alone. Its untrusted loaders (ImageMagick,
// PDF, OpenSlide, ...) are blocked with it, and so is every other loader that is not marked
// untrusted (TIFF, HEIF, ...): no file may reach code it was not chosen for.
constexpr const char* kAllowedLoaders[] = {"VipsForeignLoadPng", "VipsForeignLoadJpeg",
                                           "VipsForeignLoadNsgif", "VipsForeignLoadWebp"};
// Their loaders of a buffer, as the search for one names them.
constexpr std::string_view kAllowedBufferLoaders[] = {
    "VipsForeignLoadPngBuffer", "VipsForeignLoadJpegBuffer", "VipsForeignLoadNsgifBuffer",
    "VipsForeignLoadWebpBuffer"};

// One image of the library's, released with its holder.
class VipsHandle {
  public:
    VipsHandle() = default;
    explicit VipsHandle(VipsImage* image) : image_(image) {}
    ~VipsHandle() {
        if (image_ != nullptr) {
            g_object_unref(image_);
        }
    }
    VipsHandle(VipsHandle&& other) noexcept : image_(std::exchange(other.image_, nullptr)) {}
    VipsHandle& operator=(VipsHandle&& other) noexcept {
        std::swap(image_, other.image_);
        return *this;
    }
    VipsHandle(const VipsHandle&) = delete;
    VipsHandle& operator=(const VipsHandle&) = delete;

    VipsImage* get() const { return image_; }
    explicit operator bool() const { return image_ != nullptr; }
    // Hands this image to an operation and takes its result in its place; false when the
    // operation failed (then this one stays).
    template <typename Operation>
    bool replaceWith(Operation operation) {
        VipsImage* result = nullptr;
        if (operation(image_, &result) != 0) {
            return false;
        }
        g_object_unref(image_);
        image_ = result;
        return true;
    }

  private:
    VipsImage* image_ = nullptr;
};

// The library's own account of the last failure, on one line, then forgotten.
std::string libraryReason() {
    std::string reason = vips_error_buffer();
    vips_error_clear();
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) {
        reason.pop_back();
    }
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    return reason;
}

ImageFailure cannotDecode() {
    return ImageFailure{messages::kLogoCannotDecode, libraryReason()};
}

void ignoreLibraryMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// A decoded bitmap as an 8-bit sRGB image of the library.
VipsHandle imageFromBitmap(const Bitmap& bitmap) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height) *
                3);
    if (bitmap.bitCount == 24) {
        rgb = bitmap.pixels;
    } else {
        for (const std::uint8_t index : bitmap.pixels) {
            // The decoder only gives indices inside the colour table.
            const Rgb& colour = bitmap.palette[index];
            rgb.insert(rgb.end(), {colour.red, colour.green, colour.blue});
        }
    }
    VipsHandle image(vips_image_new_from_memory_copy(rgb.data(), rgb.size(), bitmap.width,
                                                     bitmap.height, 3, VIPS_FORMAT_UCHAR));
    if (image && !image.replaceWith([](VipsImage* in, VipsImage** out) {
            return vips_copy(in, out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
        })) {
        return VipsHandle();
    }
    return image;
}

bool sixteenBits(VipsImage* image) {
    return image->BandFmt == VIPS_FORMAT_USHORT;
}

// The colour steps before the resize: sRGB from a profile or CMYK, three channels, alpha
// flattened onto the background, then linear light.
bool toLinearLight(VipsHandle& image, bool fromLoader, std::uint8_t background) {
    if (fromLoader) {
        const bool cmyk = image.get()->Type == VIPS_INTERPRETATION_CMYK;
        if (cmyk || vips_image_get_typeof(image.get(), VIPS_META_ICC_NAME) != 0) {
            // Without a profile of its own CMYK goes through the library's built-in one.
            const int depth = sixteenBits(image.get()) ? 16 : 8;
            if (!image.replaceWith([&](VipsImage* in, VipsImage** out) {
                    return vips_icc_transform(in, out, "srgb", "embedded", TRUE, "input_profile",
                                              cmyk ? "cmyk" : "srgb", "depth", depth, nullptr);
                })) {
                return false;
            }
        }
    }
    const VipsInterpretation rgb =
        sixteenBits(image.get()) ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB;
    if (!image.replaceWith([&](VipsImage* in, VipsImage** out) {
            return vips_colourspace(in, out, rgb, nullptr);
        })) {
        return false;
    }
    if (vips_image_hasalpha(image.get()) != 0) {
        const Rgb& colour = kVgaPalette[background];
        const double scale = rgb == VIPS_INTERPRETATION_RGB16 ? 257.0 : 1.0;
        VipsArrayDouble* backdrop = vips_array_double_newv(
            3, colour.red * scale, colour.green * scale, colour.blue * scale);
        const bool flattened = image.replaceWith([&](VipsImage* in, VipsImage** out) {
            return vips_flatten(in, out, "background", backdrop, nullptr);
        });
        vips_area_unref(VIPS_AREA(backdrop));
        if (!flattened) {
            return false;
        }
    }
    if (image.get()->Bands > 3 && !image.replaceWith([](VipsImage* in, VipsImage** out) {
            return vips_extract_band(in, out, 0, "n", 3, nullptr);
        })) {
        return false;
    }
    return image.replaceWith([](VipsImage* in, VipsImage** out) {
        return vips_colourspace(in, out, VIPS_INTERPRETATION_scRGB, nullptr);
    });
}

// Cut to what Fill shows and made smaller along each side that the content's size shrinks, to
// exactly that size there: the library rounds its own sizes, and a pixel short is made up by
// repeating the edge. A side that grows keeps the source's length; enlargeKeepingCentres grows it.
bool shrinkToPicture(VipsHandle& image, Placement placement, ContentSize& size) {
    if (placement == Placement::Fill) {
        const SourceArea area = fillArea(image.get()->Xsize, image.get()->Ysize);
        if ((area.width != image.get()->Xsize || area.height != image.get()->Ysize) &&
            !image.replaceWith([&](VipsImage* in, VipsImage** out) {
                return vips_extract_area(in, out, area.left, area.top, area.width, area.height,
                                         nullptr);
            })) {
            return false;
        }
    }
    const int width = image.get()->Xsize;
    const int height = image.get()->Ysize;
    size = fittedSize(width, height, placement);
    const ContentSize shrunk{std::min(size.width, width), std::min(size.height, height)};
    if (shrunk.width != width || shrunk.height != height) {
        const double across = static_cast<double>(shrunk.width) / width;
        const double down = static_cast<double>(shrunk.height) / height;
        if (!image.replaceWith([&](VipsImage* in, VipsImage** out) {
                return vips_resize(in, out, across, "vscale", down, "kernel", VIPS_KERNEL_LANCZOS3,
                                   nullptr);
            })) {
            return false;
        }
    }
    if ((image.get()->Xsize < shrunk.width || image.get()->Ysize < shrunk.height) &&
        !image.replaceWith([&](VipsImage* in, VipsImage** out) {
            return vips_embed(in, out, 0, 0, std::max(in->Xsize, shrunk.width),
                              std::max(in->Ysize, shrunk.height), "extend", VIPS_EXTEND_COPY,
                              nullptr);
        })) {
        return false;
    }
    if (image.get()->Xsize == shrunk.width && image.get()->Ysize == shrunk.height) {
        return true;
    }
    return image.replaceWith([&](VipsImage* in, VipsImage** out) {
        return vips_extract_area(in, out, 0, 0, shrunk.width, shrunk.height, nullptr);
    });
}

bool tooManyPixels(VipsImage* image) {
    return static_cast<std::uint64_t>(image->Xsize) * static_cast<std::uint64_t>(image->Ysize) >
           kMostSourcePixels;
}

// The EXIF orientation, 1 (shown as stored) when there is none.
int orientationOf(VipsImage* image) {
    int orientation = 1;
    if (vips_image_get_typeof(image, VIPS_META_ORIENTATION) == 0 ||
        vips_image_get_int(image, VIPS_META_ORIENTATION, &orientation) != 0) {
        return 1;
    }
    return orientation;
}

}  // namespace

bool startImageLibrary() {
    static bool started = false;
    static std::once_flag once;
    std::call_once(once, [] {
        if (vips_init("tavro-logo") != 0) {
            return;
        }
        // Warnings (a damaged but readable file, say) would go to stderr unasked; failures are
        // reported from the error buffer instead.
        g_log_set_handler("VIPS",
                          static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                      G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                          ignoreLibraryMessage, nullptr);
        vips_block_untrusted_set(TRUE);
        vips_operation_block_set("VipsForeignLoad", TRUE);
        for (const char* loader : kAllowedLoaders) {
            vips_operation_block_set(loader, FALSE);
        }
        // Every image is loaded once; a cache would only hold on to memory, and to buffers
        // that are gone.
        vips_cache_set_max(0);
        // Decoding runs on one thread whatever the pool, and each worker holds buffers of its
        // own: a 12-megapixel JPEG loaded as fast on two workers as on fifteen, with 30 MB less.
        vips_concurrency_set(2);
        started = true;
    });
    return started;
}

ContentSize fittedSize(int width, int height, Placement placement) {
    if (placement == Placement::Fill) {
        return {kStartupPictureWidth, kStartupPictureHeight};
    }
    const double scale = std::min(static_cast<double>(kStartupPictureWidth) / width,
                                  static_cast<double>(kStartupPictureHeight) / height);
    const auto side = [scale](int length, int limit) {
        return static_cast<int>(std::clamp<long>(std::lround(length * scale), 1, limit));
    };
    return {side(width, kStartupPictureWidth), side(height, kStartupPictureHeight)};
}

SourceArea fillArea(int width, int height) {
    // Compared in whole numbers: width / height against 640 / 480.
    const long wide = static_cast<long>(width) * kStartupPictureHeight;
    const long tall = static_cast<long>(height) * kStartupPictureWidth;
    SourceArea area{0, 0, width, height};
    if (wide > tall) {
        area.width = static_cast<int>(
            std::max<long>(1, std::lround(static_cast<double>(height) * kStartupPictureWidth /
                                          kStartupPictureHeight)));
        area.left = (width - area.width) / 2;
    } else if (tall > wide) {
        area.height = static_cast<int>(
            std::max<long>(1, std::lround(static_cast<double>(width) * kStartupPictureHeight /
                                          kStartupPictureWidth)));
        area.top = (height - area.height) / 2;
    }
    return area;
}

int jpegShrinkOnLoad(int width, int height, Placement placement) {
    const double across = static_cast<double>(kStartupPictureWidth) / width;
    const double down = static_cast<double>(kStartupPictureHeight) / height;
    const double scale =
        placement == Placement::Fill ? std::max(across, down) : std::min(across, down);
    for (const int shrink : {8, 4, 2}) {
        if (2.0 * shrink * scale <= 1.0) {
            return shrink;
        }
    }
    return 1;
}

namespace {

using OpenedImage = Expected<VipsHandle, ImageFailure>;

// A Windows bitmap, read by our own decoder.
OpenedImage openBitmap(std::span<const std::uint8_t> bytes) {
    const DecodedBitmap decoded = decodeBitmap(bytes, RowPadding::Dropped);
    if (!decoded) {
        return ImageFailure{messages::kLogoCannotDecode, std::string(decoded.failure())};
    }
    // A stream that just runs out is a file cut short: the rows it lacks would be made up.
    if (!decoded->endOfBitmap) {
        return ImageFailure{messages::kLogoCannotDecode,
                            std::string(picture_reasons::kNoEndOfBitmap)};
    }
    return imageFromBitmap(*decoded);
}

// Any other file, by the library's loader for it, when that is one of ours. The handle is empty
// when the loader could not open the file (its reason is in the error buffer).
OpenedImage openByLibrary(std::span<const std::uint8_t> bytes, Placement placement) {
    // The search for a loader passes over none that is blocked, so the one it finds is
    // checked as well.
    const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
    if (loader == nullptr ||
        std::find(std::begin(kAllowedBufferLoaders), std::end(kAllowedBufferLoaders),
                  std::string_view(loader)) == std::end(kAllowedBufferLoaders)) {
        vips_error_clear();
        return ImageFailure{messages::kLogoUnknownFormat, {}};
    }
    VipsHandle image(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "fail_on",
                                                VIPS_FAIL_ON_ERROR, nullptr));
    if (image && tooManyPixels(image.get())) {
        return ImageFailure{messages::kLogoTooManyPixels, {}};
    }
    // Only the header has been read so far. A large JPEG is decoded at an eighth, a quarter
    // or half its size straight from its DCT blocks, which costs a fraction of the time and
    // memory; what is left for the resize in linear light is at least twice the picture.
    if (image && std::string_view(loader) == "VipsForeignLoadJpegBuffer") {
        int width = image.get()->Xsize;
        int height = image.get()->Ysize;
        // Turned a quarter by its EXIF orientation, it is fitted the other way round.
        if (const int orientation = orientationOf(image.get());
            orientation >= 5 && orientation <= 8) {
            std::swap(width, height);
        }
        if (const int shrink = jpegShrinkOnLoad(width, height, placement); shrink > 1) {
            image = VipsHandle(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "shrink",
                                                          shrink, "fail_on", VIPS_FAIL_ON_ERROR,
                                                          nullptr));
        }
    }
    return image;
}

// Runs the whole chain, decoding included, and copies its pixels out: a damaged file fails now.
LoadedImage fittedFrom(VipsHandle image, ContentSize size, std::uint8_t background) {
    // The PNG loader reports a file cut short only in the error buffer, and goes on.
    std::size_t length = 0;
    void* memory = vips_image_write_to_memory(image.get(), &length);
    if (memory == nullptr || vips_error_buffer()[0] != '\0') {
        g_free(memory);
        return cannotDecode();
    }
    static_assert(sizeof(LinearRgb) == 3 * sizeof(float), "pixels are copied as they come");
    FittedImage fitted;
    fitted.content = LinearImage(image.get()->Xsize, image.get()->Ysize);
    fitted.background = background;
    fitted.left = (kStartupPictureWidth - size.width) / 2;
    fitted.top = (kStartupPictureHeight - size.height) / 2;
    const std::size_t expected = fitted.content.pixels.size() * 3 * sizeof(float);
    if (length == expected) {
        std::memcpy(fitted.content.pixels.data(), memory, length);
    }
    g_free(memory);
    // The library freed its buffers into its workers' heaps, where the search that follows
    // cannot reuse them: handed back now, they add nothing to the peak.
    image = VipsHandle();
    malloc_trim(0);
    if (length != expected) {
        return ImageFailure{messages::kLogoCannotDecode, {}};
    }
    fitted.content = enlargeKeepingCentres(std::move(fitted.content), size.width, size.height);
    return fitted;
}

}  // namespace

LoadedImage loadFittedImage(std::span<const std::uint8_t> bytes, Placement placement,
                            std::uint8_t background) {
    if (!startImageLibrary()) {
        return ImageFailure{messages::kLogoImageLibrary, libraryReason()};
    }
    vips_error_clear();
    const bool bitmapFile = bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
    OpenedImage opened = bitmapFile ? openBitmap(bytes) : openByLibrary(bytes, placement);
    if (!opened) {
        return opened.failure();
    }
    VipsHandle image = std::move(*opened);
    if (!image) {
        return cannotDecode();
    }
    if (tooManyPixels(image.get())) {
        return ImageFailure{messages::kLogoTooManyPixels, {}};
    }
    if (!bitmapFile && !image.replaceWith([](VipsImage* in, VipsImage** out) {
            return vips_autorot(in, out, nullptr);
        })) {
        return cannotDecode();
    }
    ContentSize size;
    if (!toLinearLight(image, !bitmapFile, background) ||
        !shrinkToPicture(image, placement, size) ||
        !image.replaceWith([](VipsImage* in, VipsImage** out) {
            return vips_cast(in, out, VIPS_FORMAT_FLOAT, nullptr);
        })) {
        return cannotDecode();
    }
    return fittedFrom(std::move(image), size, background);
}

}  // namespace tavro
