/*
 * Checks conversion between RGB and a luma/chroma triple on float images. It covers single-pixel
 * values and their round trip, interleaved against planar layouts, an empty destination that is
 * reported on stderr and then created, threaded against single-thread luma, and shapes that are
 * refused without writing. samples() views the image data as a flat float array, so expectations
 * index planes and pixels directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "float_images.h"
#include "fxColorSpace.h"

using ORBIK::DEPTH_32F;
using ORBIK::Image;
using testimg::samples;

namespace {

// Three samples of one pixel, named a, b and c so the same type carries an RGB input or a
// converted triple.
struct Triple {
  float a, b, c;
};

// Converts one pixel through a 1 x 1 planar image.
Triple convertPixel(Triple in, spaceConv direction) {
  // A 1 x 1 image keeps its three samples at indices 0, 1 and 2 whether it is read as planar or
  // interleaved.
  Image src(1, 1, DEPTH_32F, 3), dst(1, 1, DEPTH_32F, 3);
  samples(src)[0] = in.a;
  samples(src)[1] = in.b;
  samples(src)[2] = in.c;
  convertColorSpacePlanar(src, dst, direction);
  return {samples(dst)[0], samples(dst)[1], samples(dst)[2]};
}

void expectTriple(Triple got, Triple want, float tol, const std::string& what) {
  EXPECT_NEAR(got.a, want.a, tol) << what;
  EXPECT_NEAR(got.b, want.b, tol) << what;
  EXPECT_NEAR(got.c, want.c, tol) << what;
}

TEST(ColorSpace, PixelConversions) {
  // back holds the stored round-trip result, which for red, blue and mixed differs from the input
  // by up to a few hundred-thousandths, so the 2e-6 tolerance is applied to these recorded values
  // rather than to rgb.
  const struct {
    const char* name;
    Triple rgb, ycc, back;
  } cases[] = {
      {"red", {1, 0, 0}, {0.299f, -0.168636f, 0.499813f}, {1.000038f, 0.000212f, 0.000008f}},
      {"blue", {0, 0, 1}, {0.114f, 0.499704f, -0.081282f}, {-0.000006f, -0.000063f, 0.999975f}},
      {"grey", {0.5f, 0.5f, 0.5f}, {0.5f, 0, 0}, {0.5f, 0.5f, 0.5f}},
      {"white", {1, 1, 1}, {1, 0, 0}, {1, 1, 1}},
      {"mixed", {0.2f, 0.4f, 0.6f}, {0.363f, 0.133668f, -0.116219f}, {0.199991f, 0.399945f, 0.599993f}},
  };
  for (const auto& c : cases) {
    const Triple ycc = convertPixel(c.rgb, RGB2YCC);
    expectTriple(ycc, c.ycc, 2e-6f, c.name);
    expectTriple(convertPixel(ycc, YCC2RGB), c.back, 2e-6f, std::string(c.name) + " back");
  }
  // Luma of pure white is compared for exact equality with 1.0, not within a tolerance.
  Image white(1, 1, DEPTH_32F, 3), luma(1, 1, DEPTH_32F, 1);
  testimg::fillConstant(white, 1.0f);
  computeLuma1(white, luma);
  EXPECT_EQ(samples(luma)[0], 1.0f);
}

TEST(ColorSpace, InterleavedLayouts) {
  // Forward from a 4-channel interleaved image: the fourth sample is skipped.
  Image rgba(3, 2, DEPTH_32F, 4), planes(3, 2, DEPTH_32F, 3), planar(3, 2, DEPTH_32F, 3), rgbPlanar(3, 2, DEPTH_32F, 3);
  testimg::fillPattern(rgba);
  // Builds the planar reference: sample c of pixel i moves from i*4+c to plane c at c*6+i (6
  // pixels per plane), and the fourth sample is dropped.
  for (int i = 0; i < 6; ++i)
    for (int c = 0; c < 3; ++c) samples(rgbPlanar)[c * 6 + i] = samples(rgba)[i * 4 + c];
  convertColorSpaceInterleaved(rgba, planes, RGB2YCC);
  convertColorSpacePlanar(rgbPlanar, planar, RGB2YCC);
  // Bit equality with the planar result shows that the interleaved forward conversion writes its
  // output as planes.
  EXPECT_TRUE(testimg::sameBits(planes, planar));

  // Backward into a 4-channel destination steps by the source's channel count (3).
  Image out(3, 2, DEPTH_32F, 4);
  testimg::fillConstant(out, -7.0f);
  // Writes 6 pixels x 3 samples = 18 floats packed at step 3, so samples 18 to 23 of the 24-float
  // buffer keep the -7 fill.
  convertColorSpaceInterleaved(planes, out, YCC2RGB);
  Image back(3, 2, DEPTH_32F, 3);
  convertColorSpacePlanar(planes, back, YCC2RGB);
  for (int i = 0; i < 6; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(samples(out)[i * 3 + c], samples(back)[c * 6 + i]);
  for (int i = 18; i < 24; ++i) EXPECT_EQ(samples(out)[i], -7.0f);
}

TEST(ColorSpace, EmptyDestinationIsReportedAndCreated) {
  Image src(4, 3, DEPTH_32F, 3);
  testimg::fillPattern(src);
  // Both converters share one signature, so the same checks run through a function pointer;
  // expected is a pre-sized destination that gives the reference result.
  for (auto convert : {convertColorSpacePlanar, convertColorSpaceInterleaved}) {
    Image expected(4, 3, DEPTH_32F, 3);
    convert(src, expected, RGB2YCC);
    Image dst;
    testing::internal::CaptureStderr();
    convert(src, dst, RGB2YCC);
    // The exact stderr text is part of the checked behaviour: a single line naming the empty
    // destination.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "p_Dst.empty()\n");
    EXPECT_EQ(dst.width, 4);
    EXPECT_EQ(dst.height, 3);
    EXPECT_EQ(dst.channels, 3);
    EXPECT_EQ(dst.depth, DEPTH_32F);
    EXPECT_TRUE(testimg::sameBits(dst, expected));
  }
  // An unknown direction still creates the destination (as a copy) but converts nothing.
  Image dst;
  testing::internal::CaptureStderr();
  // The captured text is read only to end the capture; its content is not checked here.
  convertColorSpacePlanar(src, dst, static_cast<spaceConv>(2));
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(testimg::sameBits(dst, src));
}

TEST(ColorSpace, LumaThreadedAndSingle) {
  // 39 and 40 sit on either side of the height at which luma was shown to start threads; 97 does
  // not divide evenly among 3 or 8 workers.
  for (int height : {39, 40, 97}) {
    Image src(13, height, DEPTH_32F, 4), single(13, height, DEPTH_32F, 1);
    testimg::fillPattern(src);
    computeLuma1(src, single);
    for (int n : {1, 3, 8}) {
      testimg::ThreadCount threads(n);
      // A fresh empty destination each round, so the first call must report and create it and the
      // second call on the now-sized image must print nothing.
      Image dst;
      testing::internal::CaptureStderr();
      computeLuma(src, dst);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "p_Dst.empty()\n");
      EXPECT_EQ(dst.channels, 1);
      EXPECT_EQ(dst.depth, DEPTH_32F);
      EXPECT_TRUE(testimg::sameBits(dst, single)) << "height " << height << " threads " << n;
      testing::internal::CaptureStderr();
      computeLuma(src, dst);  // sized: nothing printed
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
  }
}

// Every destination starts at 9, so any write shows up; the sources have two channels, or the
// destinations are smaller than the source.
TEST(ColorSpace, BadShapesWriteNothing) {
  Image twoChannels(4, 4, DEPTH_32F, 2), src(4, 4, DEPTH_32F, 3), smallDst(2, 2, DEPTH_32F, 3);
  Image lumaDst(2, 2, DEPTH_32F, 1), dst(4, 4, DEPTH_32F, 3);
  testimg::fillConstant(twoChannels, 0.5f);
  testimg::fillConstant(src, 0.5f);
  testimg::fillConstant(smallDst, 9.0f);
  testimg::fillConstant(lumaDst, 9.0f);
  testimg::fillConstant(dst, 9.0f);
  // dst has the source's size, so only the two-channel source can make these three calls refuse.
  convertColorSpacePlanar(twoChannels, dst, RGB2YCC);
  convertColorSpaceInterleaved(twoChannels, dst, RGB2YCC);
  computeLuma(twoChannels, dst);
  convertColorSpacePlanar(src, smallDst, RGB2YCC);
  convertColorSpaceInterleaved(src, smallDst, YCC2RGB);
  computeLuma(src, lumaDst);
  computeLuma1(src, lumaDst);
  for (Image* img : {&smallDst, &lumaDst, &dst})
    EXPECT_TRUE(testimg::allSamplesAre(*img, 9.0f));
}

}  // namespace
