/*
 * Tests the per-sample minimum of two single-channel float images. imgsMin1 ignores NaN and clamps
 * below at 0. imgsMin is checked at several thread counts and in place. Mismatched shapes must
 * write nothing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "float_images.h"
#include "fxMinimum.h"

using ORBIK::DEPTH_32F;
using ORBIK::Image;
using testimg::samples;

namespace {

const float kNaN = std::nanf("");

// NaN never equals itself, so a NaN expectation is checked with isnan.
void expectSame(float got, float want, const char* what, int i) {
  if (std::isnan(want))
    EXPECT_TRUE(std::isnan(got)) << what << " pair " << i;
  else
    EXPECT_EQ(got, want) << what << " pair " << i;
}

TEST(Minimum, PairsClampedAndPlain) {
  // In the plain results a NaN in either input yields the first input: (NaN, 0.4) gives NaN, but
  // (0.4, NaN) gives 0.4. The clamped results drop NaN and turn −0.5 or a double NaN into 0.
  const struct {
    float a, b, clamped, plain;
  } pairs[] = {{-0.5f, 0.3f, 0.0f, -0.5f}, {kNaN, 0.4f, 0.4f, kNaN}, {0.4f, kNaN, 0.4f, 0.4f},
               {kNaN, kNaN, 0.0f, kNaN},   {0.2f, 0.7f, 0.2f, 0.2f}, {0.9f, 0.1f, 0.1f, 0.1f}};
  const int n = sizeof(pairs) / sizeof(pairs[0]);
  // Rows of two samples: three rows split over the workers.
  Image a(2, 3, DEPTH_32F, 1), b(2, 3, DEPTH_32F, 1), dst(2, 3, DEPTH_32F, 1);
  for (int i = 0; i < n; ++i) {
    samples(a)[i] = pairs[i].a;
    samples(b)[i] = pairs[i].b;
  }
  imgsMin1(a, b, dst);
  for (int i = 0; i < n; ++i) expectSame(samples(dst)[i], pairs[i].clamped, "imgsMin1", i);
  for (int threads : {0, 1, 2, 4, 8}) {
    testimg::ThreadCount count(threads);
    // Refilling with 5 before each run means every sample must be written again at each thread
    // count.
    testimg::fillConstant(dst, 5.0f);
    imgsMin(a, b, dst);
    for (int i = 0; i < n; ++i) expectSame(samples(dst)[i], pairs[i].plain, "imgsMin", i);
  }
  // In place: the destination is the first input.
  imgsMin(a, b, a);
  for (int i = 0; i < n; ++i) expectSame(samples(a)[i], pairs[i].plain, "in place", i);
}

TEST(Minimum, MismatchedShapesWriteNothing) {
  Image a(4, 4, DEPTH_32F, 1), shortB(4, 3, DEPTH_32F, 1), narrowDst(3, 4, DEPTH_32F, 1), dst(4, 4, DEPTH_32F, 1);
  testimg::fillConstant(a, 0.5f);
  testimg::fillConstant(shortB, 0.1f);
  testimg::fillConstant(narrowDst, 9.0f);
  testimg::fillConstant(dst, 9.0f);
  imgsMin(a, shortB, dst);
  imgsMin1(a, shortB, dst);
  imgsMin(a, a, narrowDst);
  imgsMin1(a, a, narrowDst);
  for (Image* img : {&narrowDst, &dst})
    EXPECT_TRUE(testimg::allSamplesAre(*img, 9.0f));
}

}  // namespace
