/*
 * Tests NearestResize on float images. Each destination pixel must copy the source pixel under its
 * centre, and results must not depend on the thread count. The row-range core must match the full
 * resize, and bad shapes must write nothing.
 */
#include <gtest/gtest.h>

#include <vector>

#include "float_images.h"
#include "fxResize.h"

using ORBIK::DEPTH_32F;
using ORBIK::Image;
using testimg::at;

namespace {

// Source pixel (x, y) holds x + 100 y in channel 0 and -(x + 100 y) in channel 1.
void fillCoordinates(Image& img) {
  testimg::fill(img, [](int x, int y, int c) { return (c == 0 ? 1.0f : -1.0f) * (x + 100 * y); });
}

TEST(NearestResize, SourcePixelUnderEachCentre) {
  // The source column is floor((x + 0.5) × srcW / dstW). For 5 to 3 columns, 0.83, 2.5 and 4.17
  // give 0, 2 and 4. For 2 to 3 rows, 0.33, 1.0 and 1.67 give 0, 1 and 1.
  const struct {
    int srcW, srcH, dstW, dstH;
    std::vector<int> cols, rows;  // source column of each destination column, row of each row
  } cases[] = {
      {4, 4, 2, 2, {1, 3}, {1, 3}},
      {2, 1, 4, 1, {0, 0, 1, 1}, {0}},
      {3, 1, 2, 1, {0, 2}, {0}},
      {3, 3, 3, 3, {0, 1, 2}, {0, 1, 2}},
      {5, 2, 3, 3, {0, 2, 4}, {0, 1, 1}},
  };
  for (const auto& c : cases) {
    Image src(c.srcW, c.srcH, DEPTH_32F, 2);
    fillCoordinates(src);
    for (int n : {1, 4}) {
      testimg::ThreadCount threads(n);
      Image dst(c.dstW, c.dstH, DEPTH_32F, 2);
      testimg::fillConstant(dst, -1.0f);
      NearestResize(src, dst);
      for (int y = 0; y < c.dstH; ++y)
        for (int x = 0; x < c.dstW; ++x) {
          const float want = static_cast<float>(c.cols[x] + 100 * c.rows[y]);
          ASSERT_EQ(at(dst, x, y, 0), want) << c.srcW << "x" << c.srcH << " to " << c.dstW << "x" << c.dstH;
          ASSERT_EQ(at(dst, x, y, 1), -want);
        }
    }
  }
}

TEST(NearestResize, ThreadedMatchesSingleAndCoreEndRowZero) {
  Image src(9, 7, DEPTH_32F, 3), single(5, 3, DEPTH_32F, 3), core(5, 3, DEPTH_32F, 3);
  testimg::fillPattern(src);
  {
    testimg::ThreadCount threads(1);
    NearestResize(src, single);
  }
  for (int n : {0, 2, 3, 4, 8}) {
    testimg::ThreadCount threads(n);
    Image dst(5, 3, DEPTH_32F, 3);
    NearestResize(src, dst);
    EXPECT_TRUE(testimg::sameBits(dst, single)) << n << " threads";
  }
  // With 0 as its last two arguments, the core call still covers every row, so it must equal the
  // single-thread result.
  NearestResizeCore(testimg::samples(src), testimg::samples(core), 9, 7, 3, 5, 3, 0, 0);
  EXPECT_TRUE(testimg::sameBits(core, single));
}

TEST(NearestResize, BadShapesWriteNothing) {
  Image noWidth(0, 4, DEPTH_32F, 3), src(4, 4, DEPTH_32F, 3);
  Image dst(4, 4, DEPTH_32F, 1), noRows(4, 0, DEPTH_32F, 3);
  testimg::fillConstant(src, 0.5f);
  testimg::fillConstant(dst, 9.0f);
  NearestResize(noWidth, dst);
  NearestResize(src, dst);  // dst holds 4 x 4 pixels of 1 float, not of 3
  NearestResize(src, noRows);
  // A source width of 0 must stop the core before it writes any row of dst.
  NearestResizeCore(testimg::samples(src), testimg::samples(dst), 0, 4, 1, 4, 4, 0, 4);
  EXPECT_TRUE(testimg::allSamplesAre(dst, 9.0f));
}

}  // namespace
