#include "fxWhiteBalance.h"

#include <cstdint>
#include <limits>

#include "fxColorSpace.h"
#include "fxImageChecks.h"
#include "fxSampling.h"

namespace {

using Color = std::array<float, 3>;

// A 3-channel float source; anything else is outside these routines.
bool isRgbSource(const ORBIK::Image& img) { return isFloatImage(img, 3); }

// Mean colour of the grid pixels for which take(pixelIndex) holds; NaN where none does.
template <class Take>
Color gridMean(const ORBIK::Image& img, Take take) {
  float sum[3] = {0.0f, 0.0f, 0.0f};
  int32_t count = 0;
  if (isRgbSource(img)) {
    forEachGridPixel(static_cast<const float*>(img.data), img.width, img.height, img.channels,
                     [&](const float* p, int64_t i) {
                       if (!take(i)) return;
                       for (int c = 0; c < 3; ++c) sum[c] += p[c];
                       ++count;
                     });
  }
  if (count == 0) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return {nan, nan, nan};
  }
  const float n = static_cast<float>(count);
  return {sum[0] / n, sum[1] / n, sum[2] / n};
}

// Luma of every pixel and the threshold K / 256 of the first bin K (from 255 down to 1) where
// the count of grid lumas from the top reaches total x fraction; 1.0 when none does.
struct LumaThreshold {
  ORBIK::Image luma;
  float threshold = 1.0f;

  LumaThreshold(const ORBIK::Image& img, float fraction, int64_t total)
      : luma(img.width, img.height, ORBIK::DEPTH_32F, 1) {
    computeLuma(img, luma);
    const float* l = static_cast<const float*>(luma.data);
    int32_t bins[256] = {};
    forEachGridPixel(static_cast<const float*>(img.data), img.width, img.height, img.channels,
                     [&](const float*, int64_t i) { ++bins[sampleBin(l[i])]; });
    const int64_t t = static_cast<int64_t>(static_cast<float>(total) * fraction);
    int64_t count = 0;
    for (int k = 255; k >= 1; --k) {
      count += bins[k];
      if (count >= t) {
        threshold = static_cast<float>(k) * 0.00390625f;
        return;
      }
    }
  }
  float at(int64_t i) const { return static_cast<const float*>(luma.data)[i]; }
};

// Grid samples: ceil(width / 2) x ceil(height / 2).
int64_t gridCount(const ORBIK::Image& img) {
  return ((static_cast<int64_t>(img.width) + 1) / 2) * ((static_cast<int64_t>(img.height) + 1) / 2);
}

}  // namespace

Color getImageMean(const ORBIK::Image& img) {
  return gridMean(img, [](int64_t) { return true; });
}

Color getWhitePoint(const ORBIK::Image& img) {
  if (!isRgbSource(img) || img.width <= 0 || img.height <= 0) return gridMean(img, [](int64_t) { return false; });
  const LumaThreshold lt(img, 0.02f, static_cast<int64_t>(img.width) * img.height);
  return gridMean(img, [&](int64_t i) { return lt.at(i) > lt.threshold; });
}

Color getBlackPoint(const ORBIK::Image& img) {
  if (!isRgbSource(img) || img.width <= 0 || img.height <= 0) return gridMean(img, [](int64_t) { return false; });
  // 99.5% of the sampled pixels, not of all pixels: the histogram holds only the samples.
  const LumaThreshold lt(img, 0.995f, gridCount(img));
  return gridMean(img, [&](int64_t i) { return lt.at(i) < lt.threshold; });
}

namespace {
// dst = (src - offset[c]) x gain[c] over width x height consecutive 3-float pixels.
void mapPixels(const ORBIK::Image& src, ORBIK::Image& dst, const float gain[3], const float offset[3]) {
  const int64_t pixels = static_cast<int64_t>(src.width) * src.height;
  if (src.width <= 0 || src.height <= 0 || !isRgbSource(src) || !holdsFloats(dst, 3 * pixels)) return;
  const float* s = static_cast<const float*>(src.data);
  float* d = static_cast<float*>(dst.data);
  for (int64_t i = 0; i < 3 * pixels; i += 3)
    for (int c = 0; c < 3; ++c) d[i + c] = (s[i + c] - offset[c]) * gain[c];
}
}  // namespace

void applyWhiteBalance(const ORBIK::Image& src, ORBIK::Image& dst, float strength, bool useMean) {
  if (src.width <= 0 || src.height <= 0 || !isRgbSource(src)) return;
  const Color ref = useMean ? getImageMean(src) : getWhitePoint(src);
  const float keep = 1.0f - strength;
  const float gain[3] = {ref[0] > 0.0f ? keep + (ref[1] * strength) / ref[0] : 1.0f, 1.0f,
                         ref[2] > 0.0f ? keep + (ref[1] * strength) / ref[2] : 1.0f};
  const float offset[3] = {0.0f, 0.0f, 0.0f};
  mapPixels(src, dst, gain, offset);
}

void applyGainAndOffset(const ORBIK::Image& src, ORBIK::Image& dst, std::vector<float>& gains,
                        std::vector<float>& offsets) {
  if (gains.size() < 3 || offsets.size() < 3) return;
  mapPixels(src, dst, gains.data(), offsets.data());
}
