/*
 * Copies the RGB samples of a float content image into the overlapping region of a float output
 * that may carry more channels a pixel.
 */
#include "fxPassThrough.h"

#include <algorithm>
#include <cstddef>

void passThrough(const ORBIK::Image& content, ORBIK::Image& out) {
  if (!content.data || content.channels != 3 || content.depth != ORBIK::DEPTH_32F) return;
  if (!out.data || out.channels < 3 || out.depth != ORBIK::DEPTH_32F) return;
  const int width = std::min(content.width, out.width);
  const int height = std::min(content.height, out.height);
  for (int y = 0; y < height; ++y) {
    // Content rows are width x 3 floats apart and out rows width x channels; with 4 out channels
    // the fourth sample is kept.
    const float* src = static_cast<const float*>(content.data) + static_cast<size_t>(y) * content.width * 3;
    float* dst = static_cast<float*>(out.data) + static_cast<size_t>(y) * out.width * out.channels;
    for (int x = 0; x < width; ++x)
      std::copy(src + x * 3, src + x * 3 + 3, dst + static_cast<size_t>(x) * out.channels);
  }
}
