// SPDX-License-Identifier: MIT
#pragma once

#include "logo/linear_image.hpp"

namespace tavro {

// The image enlarged to `width` x `height` along each side where that is larger, with a
// three-lobe Lanczos filter in linear light, as the image library shrinks. Pixel centres stay
// where they were as a share of the side, and the edges repeat their outermost pixel.
LinearImage enlargeKeepingCentres(LinearImage image, int width, int height);

}  // namespace tavro
