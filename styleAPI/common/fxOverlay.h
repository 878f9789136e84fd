// Pastes one float RGB image into another, centred on a point and clipped to the base.
#pragma once

#include <cstdint>

#include "fxImage.h"

// The overlay's rows 0.. and columns 0.. replace the output's pixels from (centre - half size),
// clamped to 0, up to (centre + half size), clipped to the base's width and height. No blending.
void OverlayTwoImages(const ORBIK::Image& base, const ORBIK::Image& overlay, ORBIK::Image& output, int32_t centerX,
                      int32_t centerY);
