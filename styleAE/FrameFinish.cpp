/*
 * Finishing steps for a frame's float RGB images. fillSamples writes constant samples pixel by
 * pixel and is the shared core of this fallback fill and of setImgColor's RGBA fill. The other two
 * functions hand the result image to the levels and overlay routines in place.
 */
#include "FrameFinish.h"

#include <cstdint>

#include "fxLevels.h"
#include "fxOverlay.h"

void fillSamples(const ORBIK::Image& image, const float* values, int count) {
  if (image.height <= 0 || image.width <= 0 || !image.data) return;
  if (image.depth != ORBIK::DEPTH_32F || image.channels < count) return;
  const int64_t rowSamples = static_cast<int64_t>(image.width) * image.channels;
  for (int32_t y = 0; y < image.height; ++y) {
    // Rows are packed with no padding, so row y starts y * width * channels floats in; for
    // example, row 1 of a 4-wide RGB image starts at float 12.
    float* row = static_cast<float*>(image.data) + y * rowSamples;
    for (int64_t i = 0; i < rowSamples; i += image.channels)
      for (int c = 0; c < count; ++c) row[i + c] = values[c];
  }
}

void fillRgb(ORBIK::Image& image, float r, float g, float b) {
  const float rgb[3] = {r, g, b};
  fillSamples(image, rgb, 3);
}

void applyContrast(ORBIK::Image& result, float contrast) {
  // Zero or negative contrast leaves the result untouched; otherwise the image is both the source
  // and the destination.
  if (contrast > 0.0f) simpleWhiteBalance(result, result, 0.0f, contrast);
}

void pasteStyleOverlay(const ORBIK::Image& input, const ORBIK::Image& style, ORBIK::Image& result) {
  OverlayTwoImages(result, style, result, input.width / 2, input.height / 2);
}
