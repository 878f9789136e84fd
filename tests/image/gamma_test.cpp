/*
 * Tests gamma correction on float images. It covers the per-sample rule, which samples of
 * 4-channel and alpha-first pixels are touched, and the near-one copy taken by the threaded entry.
 * It also checks threaded and in-place runs against the single-thread result, the bands left
 * undone when a thread fails to start, and shapes that are refused.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>

#include "float_images.h"
#include "fxGamma.h"

using ORBIK::DEPTH_32F;
using ORBIK::Image;
using testimg::at;
using testimg::samples;

namespace {

const float kNaN = std::nanf("");

TEST(Gamma, SampleRule) {
  const float in[] = {0.5f, 0.0f, -0.25f, kNaN, 2.0f};
  // Positive samples become v^gamma (0.5 gives 0.25, 2 gives 4); zero, negatives and NaN pass
  // through unchanged.
  const float want[] = {0.25f, 0.0f, -0.25f, kNaN, 4.0f};
  Image src(5, 1, DEPTH_32F, 1), dst(5, 1, DEPTH_32F, 1);
  for (int i = 0; i < 5; ++i) samples(src)[i] = in[i];
  applyGamma(src, dst, 2.0f);
  for (int i = 0; i < 5; ++i) {
    if (std::isnan(want[i]))
      EXPECT_TRUE(std::isnan(samples(dst)[i]));
    else
      EXPECT_EQ(samples(dst)[i], want[i]);
  }
}

TEST(Gamma, FourthSamplesAndNearOneCopy) {
  Image src(3, 2, DEPTH_32F, 4);
  testimg::fillPattern(src);
  // Only the threaded entry at 0.999 copies all four samples; otherwise the fourth keeps the -9
  // fill and the first three follow the sample rule, even at gamma exactly 1.
  const struct {
    float gamma;
    bool threaded;  // applyGamma, else applyGamma1
    bool copiesAll;
  } cases[] = {{0.999f, true, true}, {1.001f, true, false}, {1.0f, false, false}, {0.999f, false, false}};
  for (const auto& c : cases) {
    Image dst(3, 2, DEPTH_32F, 4);
    testimg::fillConstant(dst, -9.0f);
    if (c.threaded)
      applyGamma(src, dst, c.gamma);
    else
      applyGamma1(src, dst, c.gamma);
    for (int i = 0; i < 6; ++i)
      for (int ch = 0; ch < 4; ++ch) {
        const float v = samples(src)[i * 4 + ch];
        const float want = c.copiesAll ? v : ch == 3 ? -9.0f : v > 0 ? powf(v, c.gamma) : v;
        ASSERT_EQ(samples(dst)[i * 4 + ch], want) << c.gamma << " pixel " << i << " sample " << ch;
      }
  }
}

TEST(Gamma, AlphaFirst) {
  const struct {
    int channels;
  } cases[] = {{1}, {4}, {5}};
  // Sample 0 of each pixel keeps the -1 fill and the rest become 0.5^2 = 0.25; with one channel
  // nothing is written.
  for (auto c : cases) {
    Image src(2, 2, DEPTH_32F, c.channels), dst(2, 2, DEPTH_32F, c.channels);
    testimg::fillConstant(src, 0.5f);
    testimg::fillConstant(dst, -1.0f);
    applyGammaARGB(src, dst, 2.0f);
    for (int i = 0; i < 4; ++i)
      for (int ch = 0; ch < c.channels; ++ch)
        EXPECT_EQ(samples(dst)[i * c.channels + ch], ch == 0 ? -1.0f : 0.25f) << c.channels << " channels";
  }
}

TEST(Gamma, ThreadedMatchesSingleAndInPlace) {
  for (int height : {1, 2, 5, 17}) {
    Image src(7, height, DEPTH_32F, 3), single(7, height, DEPTH_32F, 3);
    testimg::fillPattern(src);
    applyGamma1(src, single, 2.2f);
    // Heights down to 1 row give fewer rows than workers, and 0 workers is included; every run
    // must match applyGamma1 bit for bit.
    for (int n : {0, 1, 2, 4, 8}) {
      testimg::ThreadCount threads(n);
      Image dst(7, height, DEPTH_32F, 3), inPlace(7, height, DEPTH_32F, 3);
      applyGamma(src, dst, 2.2f);
      EXPECT_TRUE(testimg::sameBits(dst, single)) << "height " << height << " threads " << n;
      testimg::fillPattern(inPlace);
      // Source and destination are the same image here, and the result must still match the
      // separate-buffer run.
      applyGamma(inPlace, inPlace, 2.2f);
      EXPECT_TRUE(testimg::sameBits(inPlace, single)) << "in place, height " << height << " threads " << n;
    }
  }
}

int createCalls = 0;
// The third creation returns EAGAIN without starting a thread; the others start normally.
int failThird(pthread_t* h, const pthread_attr_t* a, void* (*start)(void*), void* arg) {
  if (++createCalls == 3) return EAGAIN;
  return pthread_create(h, a, start, arg);
}

TEST(Gamma, FailedThreadLeavesItsBands) {
  testimg::ThreadCount threads(8);
  Image src(2, 16, DEPTH_32F, 1), dst(2, 16, DEPTH_32F, 1);
  testimg::fillConstant(src, 0.5f);
  testimg::fillConstant(dst, -1.0f);
  createCalls = 0;
  setThreadCreateForTesting(failThird);
  applyGamma(src, dst, 2.0f);
  setThreadCreateForTesting(nullptr);
  EXPECT_EQ(createCalls, 3);
  // Exactly 3 calls are expected, so creation stops at the failure; the two started threads leave
  // rows 0 to 3 done, and rows 4 to 15 keep the -1 fill.
  for (int y = 0; y < 16; ++y) EXPECT_EQ(at(dst, 1, y), y < 4 ? 0.25f : -1.0f) << "row " << y;
}

TEST(Gamma, MismatchedShapesWriteNothing) {
  Image src(4, 4, DEPTH_32F, 3), fewerChannels(4, 4, DEPTH_32F, 1), smaller(3, 4, DEPTH_32F, 3);
  Image noRows(4, 0, DEPTH_32F, 3), bytes(4, 4, ORBIK::DEPTH_8U, 3), bytesDst(4, 4, ORBIK::DEPTH_8U, 3);
  testimg::fillConstant(src, 0.5f);
  testimg::fillConstant(fewerChannels, 9.0f);
  testimg::fillConstant(smaller, 9.0f);
  for (float gamma : {2.0f, 1.0f}) {
    // Fewer destination channels, fewer columns, no rows and 8-bit depth are all refused, at gamma
    // 2 and at 1.
    applyGamma(src, fewerChannels, gamma);
    applyGamma1(src, smaller, gamma);
    applyGammaARGB(src, smaller, gamma);
    applyGamma(noRows, noRows, gamma);
    applyGamma(bytes, bytesDst, gamma);
  }
  for (Image* img : {&fewerChannels, &smaller})
    EXPECT_TRUE(testimg::allSamplesAre(*img, 9.0f));
}

}  // namespace
