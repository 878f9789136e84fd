/*
 * Builds 256-bin histograms for each channel from grid samples of a float RGB image. GetLowHighVal
 * finds each channel's dark and bright tails, and these become offsets and gains that
 * applyGainAndOffset applies to dst. Green's stretch sets the common level, and red and blue gains
 * are taken relative to it.
 */
#include "fxLevels.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fxHistogram.h"
#include "fxImageChecks.h"
#include "fxSampling.h"
#include "fxWhiteBalance.h"

void simpleWhiteBalance(const ORBIK::Image& src, ORBIK::Image& dst, float colorWeight, float levelWeight) {
  if (src.width <= 0 || src.height <= 0 || !isFloatImage(src, 3)) return;
  const int64_t pixels = static_cast<int64_t>(src.width) * src.height;
  if (!holdsFloats(dst, 3 * pixels)) return;

  std::vector<std::vector<int>> hist(3, std::vector<int>(256, 0));
  forEachGridPixel(static_cast<const float*>(src.data), src.width, src.height, src.channels,
                   [&](const float* p, int64_t) {
                     for (int c = 0; c < 3; ++c) ++hist[c][sampleBin(p[c])];
                   });

  // Tails of 2% of the pixels. Below 50 pixels that is 0, and a walk would stop at an empty
  // first bin: the tails then hold at least one sample.
  int total = static_cast<int>(std::min<int64_t>(pixels, INT32_MAX));
  float fraction = 0.02f;
  // E.g. 49 pixels: 49 x 0.02 = 0.98 truncates to 0, so total 1 and fraction 1.0 ask for one
  // sample in each tail.
  if (static_cast<int64_t>(static_cast<float>(total) * fraction) < 1) {
    total = 1;
    fraction = 1.0f;
  }
  float low[3] = {0.0f, 0.0f, 0.0f}, high[3] = {1.0f, 1.0f, 1.0f};
  for (int c = 0; c < 3; ++c) GetLowHighVal(hist[c], &low[c], &high[c], total, fraction);

  const float black = std::min(std::min(low[0], low[1]), low[2]);
  float stretch[3];
  std::vector<float> offsets(3), gains(3);
  for (int c = 0; c < 3; ++c) {
    const float o = (std::max(low[c] * 0.98f - 0.001f, 0.0f) - black) * colorWeight + black * levelWeight;
    const float h = std::min(high[c] * 1.02f, 1.0f);
    // A channel whose padded range is empty or inverted gets offset 0 and stretch 1; every other
    // stretch is capped at 20.
    if (o + 0.001f > h) {
      offsets[c] = 0.0f;
      stretch[c] = 1.0f;
    } else {
      offsets[c] = o;
      stretch[c] = std::min(1.0f / (h - o), 20.0f);
    }
  }
  const float common = (stretch[1] - 1.0f) * levelWeight + 1.0f;
  // With both weights 1 each gain equals stretch[c]; with both 0 every gain is 1 and every offset
  // 0.
  for (int c = 0; c < 3; ++c) gains[c] = ((stretch[c] / stretch[1] - 1.0f) * colorWeight + 1.0f) * common;
  applyGainAndOffset(src, dst, gains, offsets);
}
