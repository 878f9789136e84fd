// Statistics sampling shared by the levels and white-balance routines: every second
// pixel of every second row, and the 8-bit bin of a sample in [0, 1].
#pragma once

#include <cmath>
#include <cstdint>

// Bin of a sample: the integer part of v x 255 (truncated toward zero), low eight bits.
// Values outside [0, 1] wrap around; NaN and products beyond the 32-bit range give bin 0.
inline int32_t sampleBin(float v) {
  const float t = v * 255.0f;
  if (!(std::fabs(t) < 2147483648.0f)) return 0;
  return static_cast<int32_t>(t) & 0xFF;
}

// Calls visit(pixel, pixelIndex) for pixels 0, 2, 4, ... of rows 0, 2, 4, ...; rows are
// width x channels floats apart, pixels 3 floats apart.
template <class Visit>
void forEachGridPixel(const float* data, int32_t width, int32_t height, int32_t channels, Visit visit) {
  for (int32_t r = 0; r < height; r += 2) {
    const float* row = data + static_cast<int64_t>(r) * width * channels;
    for (int32_t x = 0; x < width; x += 2) visit(row + 3 * static_cast<int64_t>(x), static_cast<int64_t>(r) * width + x);
  }
}
