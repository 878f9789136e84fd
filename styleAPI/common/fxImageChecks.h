// Shape checks that keep the image routines inside the buffers they are given.
#pragma once

#include <cstdint>

#include "fxImage.h"

// Bytes an image's own packed buffer holds: 0 without data or with a size of 0 or less.
inline int64_t bufferBytes(const ORBIK::Image& img) {
  if (!img.data || img.width <= 0 || img.height <= 0 || img.channels <= 0) return 0;
  return static_cast<int64_t>(img.width) * img.height * img.channels * ORBIK::bytesPerSample(img.depth);
}

// Whether the image's buffer holds at least count floats (always true for a count of 0 or less).
inline bool holdsFloats(const ORBIK::Image& img, int64_t count) {
  return count <= 0 || bufferBytes(img) >= count * static_cast<int64_t>(sizeof(float));
}

// Whether the image holds width x height pixels of at least minChannels floats.
inline bool isFloatImage(const ORBIK::Image& img, int32_t minChannels) {
  return img.channels >= minChannels &&
         holdsFloats(img, static_cast<int64_t>(img.width) * img.height * img.channels);
}

// Whether two images have the same width, height and channel count.
inline bool sameShape(const ORBIK::Image& a, const ORBIK::Image& b) {
  return a.width == b.width && a.height == b.height && a.channels == b.channels;
}
