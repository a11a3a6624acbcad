#include "logo/preview.hpp"

#include "core/messages.hpp"

namespace tavro {

PreviewEnd showPreview(const Bitmap& /*picture*/) {
    return PreviewEnd{2, messages::kLogoPreviewUnavailable};
}

}  // namespace tavro
