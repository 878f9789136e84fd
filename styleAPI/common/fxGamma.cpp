/*
 * Raises positive float samples to a power and writes them to a destination of the source's shape.
 * applyGamma1 and applyGammaARGB run gammaRows over the whole image once gammaFits accepts both
 * images; applyGamma1 covers the first three samples of each pixel and applyGammaARGB all but
 * sample 0. applyGamma either copies the buffer when gamma is near 1 or passes row bands through
 * applyGammaCore, on the calling thread or on worker threads via GammaRecord and applyGammaKernel.
 */
#include "fxGamma.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <math.h>
#include <cstring>

#include "fxImageChecks.h"
#include "fxThreads.h"

namespace {

// Zero, negative and NaN samples pass through unchanged. Example: 0.25 with gamma 0.5 gives 0.5,
// while -0.2 stays -0.2.
inline float gammaOf(float v, float gamma) { return v > 0.0f ? powf(v, gamma) : v; }

// Source and destination of one shape, both holding their width x height x channels floats.
bool gammaFits(const ORBIK::Image& src, const ORBIK::Image& dst) {
  // isFloatImage measures the buffer by its depth, so an 8-bit or 16-bit image of this shape
  // fails.
  return src.width > 0 && src.height > 0 && src.channels > 0 && sameShape(src, dst) && isFloatImage(src, 1) &&
         isFloatImage(dst, 1);
}

// Applies the gamma rule to samples first to last - 1 of each pixel of rows [firstRow, endRow).
void gammaRows(const float* src, float* dst, float gamma, int64_t width, int64_t channels, int64_t firstRow,
               int64_t endRow, int64_t first, int64_t last) {
  for (int64_t r = firstRow; r < endRow; ++r) {
    const float* in = src + r * width * channels;
    float* out = dst + r * width * channels;
    for (int64_t x = 0; x < width; ++x)
      for (int64_t c = first; c < last; ++c) out[x * channels + c] = gammaOf(in[x * channels + c], gamma);
  }
}

}  // namespace

void applyGammaCore(const float* src, float* dst, float gamma, int width, int /*height*/, int channels,
                    int firstRow, int endRow) {
  // No buffer sizes are checked here; callers must pass buffers that hold endRow full rows.
  if (firstRow >= endRow || width <= 0 || channels <= 0) return;
  gammaRows(src, dst, gamma, width, channels, firstRow, endRow, 0, std::min(channels, 3));
}

void applyGamma1(const ORBIK::Image& src, ORBIK::Image& dst, float gamma) {
  if (!gammaFits(src, dst)) return;
  gammaRows(static_cast<const float*>(src.data), static_cast<float*>(dst.data), gamma, src.width, src.channels, 0,
            src.height, 0, std::min(src.channels, 3));
}

void* applyGammaKernel(void* record) {
  const GammaRecord& rec = *static_cast<GammaRecord*>(record);
  applyGammaCore(rec.src, rec.dst, rec.gamma, rec.width, rec.height, rec.channels, rec.firstRow, rec.endRow);
  pthread_exit(nullptr);
}

void applyGamma(const ORBIK::Image& src, ORBIK::Image& dst, float gamma) {
  if (!gammaFits(src, dst)) return;
  const float* s = static_cast<const float*>(src.data);
  float* d = static_cast<float*>(dst.data);
  // Example: gamma 1.0005 takes this branch and copies every sample, including those past the
  // third that the power path leaves alone. memmove allows overlapping buffers, and a single
  // shared buffer is left as it is.
  if (std::fabs(gamma - 1.0f) < 0.001f) {
    const int64_t count = static_cast<int64_t>(src.width) * src.height * src.channels;
    if (s != d) std::memmove(d, s, static_cast<size_t>(count) * sizeof(float));
    return;
  }
  const unsigned n = static_cast<unsigned>(nThreads);
  if (!splitsRows(RowSplit::Even, n, src.height)) {
    applyGammaCore(s, d, gamma, src.width, src.height, src.channels, 0, src.height);
    return;
  }
  // The lambda sets only the fields every band shares; each band's kernel call ends its thread
  // with pthread_exit.
  runRowThreads<GammaRecord>(RowSplit::Even, n, src.height, applyGammaKernel, [&](GammaRecord& rec, unsigned) {
    rec.src = s;
    rec.dst = d;
    rec.gamma = gamma;
    rec.width = src.width;
    rec.height = src.height;
    rec.channels = src.channels;
  });
}

void applyGammaARGB(const ORBIK::Image& src, ORBIK::Image& dst, float gamma) {
  if (!gammaFits(src, dst) || src.channels < 2) return;
  gammaRows(static_cast<const float*>(src.data), static_cast<float*>(dst.data), gamma, src.width, src.channels, 0,
            src.height, 1, src.channels);
}
