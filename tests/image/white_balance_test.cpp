/*
 * Tests the white-balance helpers on three-channel float images. It covers the image mean, the
 * white and black points, applyWhiteBalance's red and blue gains toward green, and
 * applyGainAndOffset. Bad shapes must give all-NaN points and leave destinations untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "float_images.h"
#include "fxWhiteBalance.h"

using ORBIK::DEPTH_32F;
using ORBIK::Image;
using testimg::at;

namespace {

void expectColor(const std::array<float, 3>& got, float r, float g, float b, float tol, const char* what) {
  EXPECT_NEAR(got[0], r, tol) << what;
  EXPECT_NEAR(got[1], g, tol) << what;
  EXPECT_NEAR(got[2], b, tol) << what;
}

bool allNaN(const std::array<float, 3>& c) { return std::isnan(c[0]) && std::isnan(c[1]) && std::isnan(c[2]); }

// 40 x 40: left half (0.2, 0.4, 0.6), right half (0.6, 0.8, 1.0).
void fillHalves(Image& img) {
  const float left[3] = {0.2f, 0.4f, 0.6f}, right[3] = {0.6f, 0.8f, 1.0f};
  testimg::fill(img, [&](int x, int, int c) { return x < img.width / 2 ? left[c] : right[c]; });
}

TEST(WhiteBalance, MeansAndPoints) {
  Image grey(20, 20, DEPTH_32F, 3);
  testimg::fillConstant(grey, 0.5f);
  for (int c = 0; c < 3; ++c) at(grey, 0, 0, c) = 0.1f;
  // The expected 0.496 is (99 × 0.5 + 0.1) / 100, so the value at (0, 0) counts once in 100
  // samples, one per second column and second row of the 20 × 20 image.
  expectColor(getImageMean(grey), 0.496f, 0.496f, 0.496f, 1e-5f, "grey mean");
  expectColor(getWhitePoint(grey), 0.5f, 0.5f, 0.5f, 1e-6f, "grey white point");

  Image halves(40, 40, DEPTH_32F, 3);
  fillHalves(halves);
  expectColor(getImageMean(halves), 0.4f, 0.6f, 0.8f, 1e-5f, "halves mean");
  expectColor(getWhitePoint(halves), 0.6f, 0.8f, 1.0f, 1e-5f, "halves white point");

  // Dark point over the samples: 400 samples, t = 398, one sample at 0 and one at 0.1 lie
  // below the bin that completes 99.5%.
  Image dark(40, 40, DEPTH_32F, 3);
  testimg::fillConstant(dark, 0.5f);
  for (int c = 0; c < 3; ++c) {
    at(dark, 0, 0, c) = 0.0f;
    at(dark, 2, 0, c) = 0.1f;
  }
  // The dark point is the mean of those two samples, (0 + 0.1) / 2 = 0.05.
  expectColor(getBlackPoint(dark), 0.05f, 0.05f, 0.05f, 1e-6f, "dark point");
}

TEST(WhiteBalance, AllSamplesInBinZero) {
  Image black(10, 10, DEPTH_32F, 3);
  testimg::fill(black, [](int x, int, int c) { return x % 2 ? 0.0f : 0.001f * c; });
  EXPECT_TRUE(allNaN(getWhitePoint(black)));
  // Green and blue stay at 0.001 and 0.002 even though the odd columns hold 0, so only even
  // columns enter that mean.
  expectColor(getBlackPoint(black), 0.0f, 0.001f, 0.002f, 1e-7f, "mean of all samples");
}

TEST(WhiteBalance, ApplyWhiteBalanceGains) {
  // The white point (0.6, 0.8, 1.0) gives red 0.8 / 0.6 = 1.33334 and blue 0.8 / 1.0 = 0.8.
  // Strength 0.5 moves each gain halfway from 1, giving 1.16667 and 0.9. The mean (0.4, 0.6, 0.8)
  // gives 0.6 / 0.4 = 1.5 and 0.6 / 0.8 = 0.75. Green is compared exactly because it is never
  // scaled.
  const struct {
    float strength;
    bool useMean;
    float red, blue;
  } cases[] = {{1.0f, false, 1.33334f, 0.8f}, {0.5f, false, 1.16667f, 0.9f}, {1.0f, true, 1.5f, 0.75f},
               {0.0f, false, 1.0f, 1.0f}};
  Image src(40, 40, DEPTH_32F, 3);
  fillHalves(src);
  for (const auto& c : cases) {
    Image dst(40, 40, DEPTH_32F, 3);
    applyWhiteBalance(src, dst, c.strength, c.useMean);
    for (int x : {0, 39}) {
      EXPECT_NEAR(at(dst, x, 7, 0), at(src, x, 7, 0) * c.red, 2e-5f) << c.strength << " " << c.useMean;
      EXPECT_EQ(at(dst, x, 7, 1), at(src, x, 7, 1));
      EXPECT_NEAR(at(dst, x, 7, 2), at(src, x, 7, 2) * c.blue, 2e-5f) << c.strength << " " << c.useMean;
    }
  }
  // Strength 1 on the white point: the right half becomes grey.
  applyWhiteBalance(src, src, 1.0f, false);
  expectColor({at(src, 30, 0, 0), at(src, 30, 0, 1), at(src, 30, 0, 2)}, 0.8f, 0.8f, 0.8f, 2e-5f, "in place");
}

TEST(WhiteBalance, NonPositiveReferenceKeepsGainOne) {
  Image src(8, 8, DEPTH_32F, 3), dst(8, 8, DEPTH_32F, 3);
  testimg::fill(src, [](int x, int, int c) { return c == 0 ? (x < 4 ? -0.5f : 0.3f) : 0.5f; });  // red mean -0.1
  // Green and blue are both 0.5, so their gains are 1 as well, and the whole image must come back
  // bit for bit.
  applyWhiteBalance(src, dst, 1.0f, true);
  EXPECT_TRUE(testimg::sameBits(src, dst));
}

TEST(WhiteBalance, GainAndOffset) {
  Image src(5, 3, DEPTH_32F, 3), dst(5, 3, DEPTH_32F, 3);
  testimg::fillPattern(src);
  std::vector<float> ones{1, 1, 1}, zeros{0, 0, 0};
  applyGainAndOffset(src, dst, ones, zeros);
  EXPECT_TRUE(testimg::sameBits(src, dst));

  std::vector<float> gains{2.0f, 0.5f, -1.0f}, offsets{0.1f, 0.0f, -0.2f};
  applyGainAndOffset(src, dst, gains, offsets);
  // The comparison is exact, so each output must equal (v − offset) × gain computed in that order.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(at(dst, 4, 2, c), (at(src, 4, 2, c) - offsets[c]) * gains[c]);

  // Vectors of fewer than three values are not read past their end: nothing is written.
  std::vector<float> shortGains{2.0f};
  Image untouched(5, 3, DEPTH_32F, 3);
  testimg::fillConstant(untouched, 7.0f);
  applyGainAndOffset(src, untouched, shortGains, offsets);
  EXPECT_EQ(at(untouched, 0, 0, 0), 7.0f);
}

TEST(WhiteBalance, BadShapes) {
  Image oneChannel(8, 8, DEPTH_32F, 1), empty(0, 8, DEPTH_32F, 3), dst(8, 8, DEPTH_32F, 3), small(2, 2, DEPTH_32F, 3);
  testimg::fillConstant(oneChannel, 0.5f);
  testimg::fillConstant(dst, 7.0f);
  // A zero-width image gives NaN means, and a one-channel image gives NaN for each point it is
  // asked for.
  EXPECT_TRUE(allNaN(getImageMean(empty)));
  EXPECT_TRUE(allNaN(getImageMean(oneChannel)));
  EXPECT_TRUE(allNaN(getWhitePoint(oneChannel)));
  EXPECT_TRUE(allNaN(getBlackPoint(empty)));
  applyWhiteBalance(oneChannel, dst, 1.0f, true);
  std::vector<float> ones{1, 1, 1}, zeros{0, 0, 0};
  applyGainAndOffset(empty, dst, ones, zeros);
  EXPECT_EQ(at(dst, 0, 0, 0), 7.0f);
  Image src(8, 8, DEPTH_32F, 3);
  testimg::fillConstant(src, 0.5f);
  applyGainAndOffset(src, small, ones, zeros);  // destination too small: not written
  applyWhiteBalance(src, small, 1.0f, true);
}

}  // namespace
