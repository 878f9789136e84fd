/*
 * Tests simpleWhiteBalance, a levels stretch on three-channel float images, and its histogram bin
 * function sampleBin. Expected results are written as a per-channel offset and gain, out = (v −
 * offset) × gain, and checked at pixels in known regions. Further cases cover zero weights,
 * in-place calls, tiny images, and shapes that must leave the destination unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "float_images.h"
#include "fxLevels.h"
#include "fxSampling.h"

using ORBIK::DEPTH_32F;
using ORBIK::Image;
using testimg::at;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The value is scaled by 255, truncated and wrapped into 0..255. For example, 1.2 gives 306, and
// 306 − 256 = 50; −0.1 gives −25, and 256 − 25 = 231. NaN, the infinities and ±1e30 give bin 0.
TEST(Levels, SampleBins) {
  const struct {
    float v;
    int bin;
  } cases[] = {{0.0f, 0},   {1.0f, 255},  {0.5f, 127}, {1.2f, 50},   {1.1f, 24},          {-0.1f, 231},
               {-0.002f, 0}, {kNaN, 0},   {1e30f, 0},  {-1e30f, 0},  {INFINITY, 0}, {256.0f / 255.0f, 0}};
  for (auto c : cases) EXPECT_EQ(sampleBin(c.v), c.bin) << c.v;
}

// Output of one channel for a source value, given the offset and gain the image should get.
struct Expect {
  float offset, gain;
  float of(float v) const { return (v - offset) * gain; }
};

// 64 x 64 image: left half `left`, right half `right`.
void fillHalves(Image& img, const float left[3], const float right[3]) {
  testimg::fill(img, [&](int x, int, int c) { return x < 32 ? left[c] : right[c]; });
}

TEST(Levels, WorkedExamples) {
  const float quarter[3] = {0.25f, 0.25f, 0.25f}, threeQuarters[3] = {0.75f, 0.75f, 0.75f};
  const float colourLeft[3] = {0.2f, 0.1f, 0.3f}, colourRight[3] = {0.8f, 0.9f, 0.7f};
  const struct {
    const char* name;
    const float* left;
    const float* right;
    float colorWeight, levelWeight;
    Expect channel[3];
  } cases[] = {
      {"grey halves (0, 1)", quarter, threeQuarters, 0, 1,
       {{0.24609375f, 1.942042f}, {0.24609375f, 1.942042f}, {0.24609375f, 1.942042f}}},
      {"colour halves (1, 1)", colourLeft, colourRight, 1, 1,
       {{0.194234f, 1.616611f}, {0.094703f, 1.222914f}, {0.289938f, 2.385034f}}},
      {"colour halves (0, 1)", colourLeft, colourRight, 0, 1,
       {{0.09765625f, 1.227347f}, {0.09765625f, 1.227347f}, {0.09765625f, 1.227347f}}},
  };
  for (const auto& c : cases) {
    Image src(64, 64, DEPTH_32F, 3), dst(64, 64, DEPTH_32F, 3);
    fillHalves(src, c.left, c.right);
    simpleWhiteBalance(src, dst, c.colorWeight, c.levelWeight);
    for (int ch = 0; ch < 3; ++ch) {
      // Left-half values are checked at (0, 0) and right-half values at (63, 63), each against
      // that channel's expected offset and gain.
      EXPECT_NEAR(at(dst, 0, 0, ch), c.channel[ch].of(c.left[ch]), 2e-5f) << c.name << " channel " << ch;
      EXPECT_NEAR(at(dst, 63, 63, ch), c.channel[ch].of(c.right[ch]), 2e-5f) << c.name << " channel " << ch;
    }
  }
}

TEST(Levels, StatedResults) {
  const float quarter[3] = {0.25f, 0.25f, 0.25f}, threeQuarters[3] = {0.75f, 0.75f, 0.75f};
  Image src(64, 64, DEPTH_32F, 3), dst(64, 64, DEPTH_32F, 3);
  fillHalves(src, quarter, threeQuarters);
  for (int ch = 0; ch < 3; ++ch) at(src, 1, 0, ch) = 0.0f;  // odd column: never sampled
  simpleWhiteBalance(src, dst, 0, 1);
  // These use the grey case's offset 0.24609375 and gain 1.942042: (0.25 − offset) × gain =
  // 0.0075861 and (0.75 − offset) × gain = 0.97861. The zeroed odd column gives (0 − offset) ×
  // gain = −0.47792, so the zero moved neither offset nor gain.
  EXPECT_NEAR(at(dst, 0, 0), 0.0075861f, 1e-6f);
  EXPECT_NEAR(at(dst, 40, 5), 0.97861f, 1e-5f);
  EXPECT_NEAR(at(dst, 1, 0), -0.47792f, 1e-5f);  // not clamped

  // Uniform 0.5: the stretch stops at 20.
  Image grey(10, 5, DEPTH_32F, 3), out(10, 5, DEPTH_32F, 3);
  testimg::fillConstant(grey, 0.5f);
  // The expected 0.078125 is (0.5 − 127/256) × 20 = 0.00390625 × 20.
  simpleWhiteBalance(grey, out, 0, 1);
  for (int64_t i = 0; i < testimg::sampleCount(out); ++i) ASSERT_FLOAT_EQ(testimg::samples(out)[i], 0.078125f);
  simpleWhiteBalance(grey, out, 0, 0.5f);
  for (int64_t i = 0; i < testimg::sampleCount(out); ++i) ASSERT_NEAR(testimg::samples(out)[i], 0.61432f, 1e-5f);

  // Colour weight alone: green keeps gain 1 and gets a slightly negative offset.
  const float colourLeft[3] = {0.2f, 0.1f, 0.3f}, colourRight[3] = {0.8f, 0.9f, 0.7f};
  fillHalves(src, colourLeft, colourRight);
  simpleWhiteBalance(src, dst, 1, 0);
  EXPECT_NEAR(at(dst, 0, 0, 1), 0.1f + 0.002953f, 1e-6f);
  // A left-to-right difference of 0.9 − 0.1 = 0.8 shows that green's gain stayed 1.
  EXPECT_NEAR(at(dst, 63, 0, 1) - at(dst, 0, 0, 1), 0.8f, 1e-6f);
}

TEST(Levels, ZeroWeightsCopyExactlyAndInPlaceMatchesSeparate) {
  Image src(37, 23, DEPTH_32F, 3);
  testimg::fillPattern(src);
  at(src, 3, 3, 1) = kNaN;
  Image copy(37, 23, DEPTH_32F, 3);
  simpleWhiteBalance(src, copy, 0, 0);
  // The comparison is bitwise, so the NaN planted at (3, 3) must also pass through unchanged.
  EXPECT_TRUE(testimg::sameBits(src, copy));

  for (auto weights : {std::make_pair(0.0f, 1.0f), std::make_pair(1.0f, 1.0f), std::make_pair(0.3f, 0.7f)}) {
    Image separate(37, 23, DEPTH_32F, 3), inPlace(37, 23, DEPTH_32F, 3);
    testimg::fillPattern(inPlace);
    // The separate result is taken first, while inPlace is still unmodified. The in-place call
    // that follows must then reproduce it from the same input.
    simpleWhiteBalance(inPlace, separate, weights.first, weights.second);
    simpleWhiteBalance(inPlace, inPlace, weights.first, weights.second);
    EXPECT_TRUE(testimg::sameBits(separate, inPlace)) << weights.first << ", " << weights.second;
  }
}

TEST(Levels, TinyImagesGiveFiniteResults) {
  // Fewer than 50 pixels: each tail holds at least its first non-empty bin.
  for (int size : {1, 2, 7}) {
    Image img(size, size, DEPTH_32F, 3);
    testimg::fill(img, [](int x, int y, int c) { return 0.1f * (x + y + c) + 0.05f; });
    simpleWhiteBalance(img, img, 1, 1);
    for (int64_t i = 0; i < testimg::sampleCount(img); ++i)
      ASSERT_TRUE(std::isfinite(testimg::samples(img)[i])) << "size " << size;
  }
}

TEST(Levels, BadShapesLeaveDestinationUntouched) {
  Image dst(4, 4, DEPTH_32F, 3);
  testimg::fillConstant(dst, 9.0f);
  Image noWidth(0, 4, DEPTH_32F, 3), oneChannel(4, 4, DEPTH_32F, 1), bytes(4, 4, ORBIK::DEPTH_8U, 3);
  Image larger(5, 4, DEPTH_32F, 3), noData;
  testimg::fillConstant(oneChannel, 0.5f);
  testimg::fillConstant(larger, 0.5f);
  // dst is filled with 9 once. Every rejected source, including the default image with no buffer,
  // must leave all of it at 9.
  for (const Image* src : {&noWidth, &oneChannel, &bytes, &larger, &noData}) {
    simpleWhiteBalance(*src, dst, 1, 1);  // `larger` does not fit into dst
    EXPECT_TRUE(testimg::allSamplesAre(dst, 9.0f));
  }
}

}  // namespace
