/*
 * Tests FormatConversion between 4-channel host layouts (RGBA, ARGB and BGRA at 8-bit, 16-bit and
 * float depth) and 3-channel float RGB, in both directions. Typed suites run every host tag
 * through forward and backward value tables twice: once as a whole image through ApplyConversion,
 * and once pixel by pixel through ApplyConversion1 on 1 x 1 views. Further tests cover the integer
 * round trip, padded and negative row strides, inputs with nothing to convert, the row-band core,
 * and the 40-row threshold for starting threads, which is counted through a hook on thread
 * creation.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "FormatConversion.h"
#include "fxThreads.h"

using ORBIK::Image;

namespace {

// Expected layouts, written out independently of the tags.
struct Layout {
  // Channel index of each colour within a host pixel; depth is the host sample type.
  int r, g, b, a;
  ORBIK::DEPTH depth;
};
// Only declared; each host tag gets a specialisation from LAYOUT, so using a tag without one
// leaves an undefined symbol at link time.
template <class Tag>
Layout layoutOf();
#define LAYOUT(TAG, R, G, B, A, D) \
  template <>                      \
  Layout layoutOf<TAG>() {         \
    return {R, G, B, A, ORBIK::D}; \
  }
// ARGB puts alpha at index 0 and moves the colours up by one; BGRA swaps the red and blue indices.
LAYOUT(FF_RGBA8U, 0, 1, 2, 3, DEPTH_8U)
LAYOUT(FF_RGBA16U, 0, 1, 2, 3, DEPTH_16U)
LAYOUT(FF_RGBAFloat, 0, 1, 2, 3, DEPTH_32F)
LAYOUT(FF_ARGB8U, 1, 2, 3, 0, DEPTH_8U)
LAYOUT(FF_ARGB16U, 1, 2, 3, 0, DEPTH_16U)
LAYOUT(FF_ARGBFloat, 1, 2, 3, 0, DEPTH_32F)
LAYOUT(FF_BGRA8U, 2, 1, 0, 3, DEPTH_8U)
LAYOUT(FF_BGRA16U, 2, 1, 0, 3, DEPTH_16U)
LAYOUT(FF_BGRAFloat, 2, 1, 0, 3, DEPTH_32F)
#undef LAYOUT

uint32_t bitsOf(float f) {
  // memcpy reads the float's bit pattern, so NaN payloads can be compared exactly as integers.
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Raw sample c of pixel x in row y (integer value, or the bits of a float).
uint32_t rawAt(const Image& img, int y, int x, int c, int32_t stride = -1) {
  // Byte offset = y*stride + (x*channels + c)*sampleSize, where a stride of -1 means the image's
  // own rowBytes; for 16-bit RGBA, sample 1 of pixel 2 in row 0 is at (2*4+1)*2 = 18. The sample
  // is zero-extended into 32 bits.
  int size = ORBIK::bytesPerSample(img.depth);
  if (stride == -1) stride = img.rowBytes();
  const char* p = static_cast<const char*>(img.data) + int64_t(y) * stride + (int64_t(x) * img.channels + c) * size;
  uint32_t v = 0;
  if (size == 1) v = *reinterpret_cast<const uint8_t*>(p);
  if (size == 2) std::memcpy(&v, p, 2);
  if (size == 4) std::memcpy(&v, p, 4);
  return v;
}
// Writes the low 1, 2 or 4 bytes of v at the same offset rawAt reads, always using the image's own
// row size.
void setRaw(Image& img, int y, int x, int c, uint32_t v) {
  int size = ORBIK::bytesPerSample(img.depth);
  char* p = static_cast<char*>(img.data) + int64_t(y) * img.rowBytes() + (int64_t(x) * img.channels + c) * size;
  if (size == 1) *reinterpret_cast<uint8_t*>(p) = static_cast<uint8_t>(v);
  if (size == 2) {
    uint16_t s = static_cast<uint16_t>(v);
    std::memcpy(p, &s, 2);
  }
  if (size == 4) std::memcpy(p, &v, 4);
}
// Fills rowBytes*height bytes, the whole packed buffer.
void fillBytes(Image& img, uint8_t byte) {
  std::memset(img.data, byte, size_t(img.rowBytes()) * img.height);
}
// Differing row sizes or heights count as different before any bytes are compared.
bool sameBytes(const Image& a, const Image& b) {
  return a.rowBytes() == b.rowBytes() && a.height == b.height &&
         std::memcmp(a.data, b.data, size_t(a.rowBytes()) * a.height) == 0;
}

// Named bit patterns, so float cases can check that NaN and infinity pass through bit for bit.
const uint32_t kQuietNaN = 0x7FC01234, kSignalingNaN = 0x7F800001, kInf = 0x7F800000;

// (host sample, float bits) pairs of the forward rule.
std::vector<std::pair<uint32_t, uint32_t>> forwardCases(ORBIK::DEPTH depth) {
  // 8-bit 255 and 16-bit 32767 map to 1.0, and 65535 maps to about 2.0; float depth passes every
  // listed pattern unchanged, NaNs and infinity included.
  switch (depth) {
    case ORBIK::DEPTH_8U:
      return {{0, bitsOf(0.0f)}, {1, 0x3B808081}, {128, bitsOf(0.501960814f)}, {255, bitsOf(1.0f)}};
    case ORBIK::DEPTH_16U:
      return {{0, bitsOf(0.0f)},
              {32767, bitsOf(1.0f)},
              {32768, bitsOf(1.00003052f)},
              {65535, bitsOf(2.00003052f)},
              {1, 0x38000100}};
    default:
      return {{bitsOf(-0.25f), bitsOf(-0.25f)}, {bitsOf(1.5f), bitsOf(1.5f)}, {kInf, kInf},
              {kQuietNaN, kQuietNaN},           {kSignalingNaN, kSignalingNaN}};
  }
}

// (float bits, host sample) pairs of the backward rule.
std::vector<std::pair<uint32_t, uint32_t>> backwardCases(ORBIK::DEPTH depth) {
  // Values are truncated and clamped: 8-bit 0.5 gives 127 and 0.999 gives 254, values at or above
  // 1 give 255, and negatives and NaN of either sign give 0; 16-bit caps at 32767, 0.5 gives 16383
  // and 0.0000305 gives 0.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  switch (depth) {
    case ORBIK::DEPTH_8U:
      return {{bitsOf(0.5f), 127}, {bitsOf(0.999f), 254}, {bitsOf(1.0f), 255}, {bitsOf(1.5f), 255},
              {bitsOf(-0.25f), 0}, {bitsOf(nan), 0},      {bitsOf(-nan), 0},   {kInf, 255}};
    case ORBIK::DEPTH_16U:
      return {{bitsOf(0.5f), 16383},       {bitsOf(1.0f), 32767}, {bitsOf(1.00003052f), 32767},
              {bitsOf(1.5f), 32767},       {bitsOf(-0.25f), 0},   {bitsOf(nan), 0},
              {bitsOf(0.0000305f), 0}};
    default:
      return {{bitsOf(-0.25f), bitsOf(-0.25f)}, {bitsOf(1.5f), bitsOf(1.5f)}, {kQuietNaN, kQuietNaN},
              {kSignalingNaN, kSignalingNaN}};
  }
}

// Each test in this suite runs once for every tag in HostTags.
template <class Tag>
class HostLayout : public ::testing::Test {};
using HostTags = ::testing::Types<FF_RGBA8U, FF_RGBA16U, FF_RGBAFloat, FF_ARGB8U, FF_ARGB16U, FF_ARGBFloat,
                                  FF_BGRA8U, FF_BGRA16U, FF_BGRAFloat>;
TYPED_TEST_SUITE(HostLayout, HostTags);

// Pixel x carries case x in R, case x+1 in G and case x+2 in B.
// A 1 x 1 view of pixel (x, y) of a packed image.
Image pixelView(const Image& img, int y, int x) {
  // Copies the header and points data at pixel (x, y); the pixel size is taken as rowBytes/width,
  // which holds for packed rows.
  Image v(img);
  v.width = v.height = 1;
  v.data = static_cast<char*>(img.data) + int64_t(y) * img.rowBytes() + int64_t(x) * (img.rowBytes() / img.width);
  return v;
}

// The whole image at once (the vector path), or pixel by pixel (the per-sample path).
template <class From, class To>
void convert(Image& src, Image& dst, bool pixelByPixel) {
  // Whole image: one ApplyConversion call. Per pixel: ApplyConversion1 on matching 1 x 1 views,
  // with default strides for both.
  if (!pixelByPixel) return FormatConversion<From, To>(src, dst, -1, -1).ApplyConversion();
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) {
      Image s = pixelView(src, y, x), d = pixelView(dst, y, x);
      FormatConversion<From, To>(s, d, -1, -1).ApplyConversion1();
    }
}

// Pixel x carries case x in R, case x+1 in G and case x+2 in B.
TYPED_TEST(HostLayout, ForwardValuesAndPositionsIgnoringAlpha) {
  const Layout lay = layoutOf<TypeParam>();
  const auto cases = forwardCases(lay.depth);
  const int n = static_cast<int>(cases.size());
  for (bool pixelByPixel : {false, true}) {
    SCOPED_TRACE(pixelByPixel ? "pixel by pixel" : "whole image");
    Image src(n, 2, lay.depth, 4), dst(n, 2, ORBIK::DEPTH_32F, 3);
    // Cases are rotated across colours, so a colour placed in the wrong slot reads another case's
    // value; with n = 4, pixel 1 holds case 1 in R, case 2 in G and case 3 in B.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < n; ++x) {
        setRaw(src, y, x, lay.r, cases[x].first);
        setRaw(src, y, x, lay.g, cases[(x + 1) % n].first);
        setRaw(src, y, x, lay.b, cases[(x + 2) % n].first);
        // Alpha starts at 7 and is changed later, so the output can be shown not to depend on it.
        setRaw(src, y, x, lay.a, 7);
      }
    convert<TypeParam, FF_RGBFloat>(src, dst, pixelByPixel);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < n; ++x)
        for (int c = 0; c < 3; ++c)
          EXPECT_EQ(rawAt(dst, y, x, c), cases[(x + c) % n].second) << "pixel " << x << " colour " << c;

    // Keeps the first result, rewrites every alpha (NaN bits for float, 200 otherwise) and
    // converts again; identical bytes show that alpha never reaches the output.
    Image first(n, 2, ORBIK::DEPTH_32F, 3);
    std::memcpy(first.data, dst.data, size_t(dst.rowBytes()) * 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < n; ++x) setRaw(src, y, x, lay.a, lay.depth == ORBIK::DEPTH_32F ? kQuietNaN : 200);
    convert<TypeParam, FF_RGBFloat>(src, dst, pixelByPixel);
    EXPECT_TRUE(sameBytes(dst, first));
  }
}

TYPED_TEST(HostLayout, BackwardValuesAndPositionsKeepingAlpha) {
  const Layout lay = layoutOf<TypeParam>();
  const auto cases = backwardCases(lay.depth);
  const int n = static_cast<int>(cases.size());
  // Expected alpha is the 0xA5 fill repeated to the sample width, so the backward conversion must
  // leave alpha as it found it.
  const uint32_t alpha = lay.depth == ORBIK::DEPTH_8U ? 0xA5 : lay.depth == ORBIK::DEPTH_16U ? 0xA5A5 : 0xA5A5A5A5;
  for (bool pixelByPixel : {false, true}) {
    SCOPED_TRACE(pixelByPixel ? "pixel by pixel" : "whole image");
    Image src(n, 2, ORBIK::DEPTH_32F, 3), dst(n, 2, lay.depth, 4);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < n; ++x)
        for (int c = 0; c < 3; ++c) setRaw(src, y, x, c, cases[(x + c) % n].first);
    fillBytes(dst, 0xA5);
    convert<FF_RGBFloat, TypeParam>(src, dst, pixelByPixel);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < n; ++x) {
        EXPECT_EQ(rawAt(dst, y, x, lay.r), cases[x].second) << "pixel " << x;
        EXPECT_EQ(rawAt(dst, y, x, lay.g), cases[(x + 1) % n].second) << "pixel " << x;
        EXPECT_EQ(rawAt(dst, y, x, lay.b), cases[(x + 2) % n].second) << "pixel " << x;
        EXPECT_EQ(rawAt(dst, y, x, lay.a), alpha) << "pixel " << x;
      }
  }
}

template <class Tag>
class IntegerHostLayout : public ::testing::Test {};
using IntegerHostTags = ::testing::Types<FF_RGBA8U, FF_RGBA16U, FF_ARGB8U, FF_ARGB16U, FF_BGRA8U, FF_BGRA16U>;
TYPED_TEST_SUITE(IntegerHostLayout, IntegerHostTags);

// Every host value 0..full in R, G and B, forward then backward (threaded: height >= 40).
// 8-bit values all survive; 16-bit values come back one lower 768 times, as truncation gives.
TYPED_TEST(IntegerHostLayout, RoundTrip) {
  const Layout lay = layoutOf<TypeParam>();
  // 256 values at 8-bit or 32768 at 16-bit, 256 per row, giving 1 or 128 rows; only the 16-bit
  // images pass the 40-row threshold and run threaded.
  const int count = lay.depth == ORBIK::DEPTH_8U ? 256 : 32768;
  const int width = 256, height = count / width;
  Image host(width, height, lay.depth, 4), rgb(width, height, ORBIK::DEPTH_32F, 3), back(width, height, lay.depth, 4);
  // All four samples, alpha included, carry v.
  for (int v = 0; v < count; ++v)
    for (int c = 0; c < 4; ++c) setRaw(host, v / width, v % width, c, v);
  FormatConversion<TypeParam, FF_RGBFloat>(host, rgb, -1, -1).ApplyConversion();
  FormatConversion<FF_RGBFloat, TypeParam>(rgb, back, -1, -1).ApplyConversion();
  int lower = 0;
  for (int v = 0; v < count; ++v)
    for (int c : {lay.r, lay.g, lay.b}) {
      int got = static_cast<int>(rawAt(back, v / width, v % width, c));
      // Only R is counted, so 768 is a number of pixels rather than samples.
      if (got == v - 1 && c == lay.r) ++lower;
      ASSERT_TRUE(got == v || got == v - 1) << "value " << v << " came back as " << got;
    }
  EXPECT_EQ(lower, lay.depth == ORBIK::DEPTH_8U ? 0 : 768);
  if (lay.depth == ORBIK::DEPTH_16U) {
    // One case of the one-lower loss: 513 comes back as 512.
    EXPECT_EQ(rawAt(back, 513 / width, 513 % width, lay.r), 512u);
  }
}

// A view of rows laid out at `stride` bytes in `memory`, the first row at byte offset `first`.
Image viewOf(std::vector<uint8_t>& memory, int64_t first, int width, int height, ORBIK::DEPTH depth, int channels) {
  // Stores no stride; callers pass it to FormatConversion separately, and the vector keeps the
  // memory since the view is marked non-owning.
  Image v;
  v.owns = false;
  v.width = width;
  v.height = height;
  v.depth = depth;
  v.channels = channels;
  v.data = memory.data() + first;
  return v;
}

TEST(FormatConversion, PaddedAndNegativeStrides) {
  // srcRow = 5*4*2 = 40 bytes of 16-bit BGRA, and dstRow = 5*4 = 20 bytes of 8-bit RGBA.
  const int w = 5, h = 3, srcRow = w * 4 * 2, dstRow = w * 4;  // BGRA16U in, RGBA8U out through float RGB
  Image packed(w, h, ORBIK::DEPTH_16U, 4);
  // Each sample 1000y + 100x + 10c is distinct and at most 2430, so it fits 16 bits.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) setRaw(packed, y, x, c, 1000 * y + 100 * x + 10 * c);
  Image rgbRef(w, h, ORBIK::DEPTH_32F, 3), outRef(w, h, ORBIK::DEPTH_8U, 4);
  fillBytes(outRef, 0x11);
  // References come from packed images with default strides; outRef uses the same 0x11 fill as
  // dstMem, so bytes the conversion leaves alone also compare equal.
  FormatConversion<FF_BGRA16U, FF_RGBFloat>(packed, rgbRef, -1, -1).ApplyConversion1();
  FormatConversion<FF_RGBFloat, FF_RGBA8U>(rgbRef, outRef, -1, -1).ApplyConversion1();

  struct Case {
    const char* name;
    int srcStride, dstStride;
  } cases[] = {{"padded", srcRow + 6, dstRow + 3}, {"negative", -(srcRow + 2), -(dstRow + 5)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Padded rows add 6 and 3 slack bytes; negative rows use spans of 42 and 25. With h = 3 the
    // source's row 0 is at byte 84, row 1 at 42 and row 2 at 0.
    const int64_t srcSpan = std::abs(c.srcStride), dstSpan = std::abs(c.dstStride);
    std::vector<uint8_t> srcMem(srcSpan * h, 0xEE), dstMem(dstSpan * h, 0x11);
    // Row r of a view lies r strides from its first row; with a negative stride row 0 is last in memory.
    const int64_t srcFirst = c.srcStride < 0 ? srcSpan * (h - 1) : 0;
    const int64_t dstFirst = c.dstStride < 0 ? dstSpan * (h - 1) : 0;
    for (int y = 0; y < h; ++y)
      std::memcpy(&srcMem[srcFirst + int64_t(y) * c.srcStride], static_cast<char*>(packed.data) + y * srcRow, srcRow);
    std::vector<uint8_t> srcBefore = srcMem;
    Image src = viewOf(srcMem, srcFirst, w, h, ORBIK::DEPTH_16U, 4);
    Image rgb(w, h, ORBIK::DEPTH_32F, 3);
    Image dst = viewOf(dstMem, dstFirst, w, h, ORBIK::DEPTH_8U, 4);
    // The source stride goes in the first stride argument and the destination stride in the
    // second; rgb stays packed at -1.
    FormatConversion<FF_BGRA16U, FF_RGBFloat>(src, rgb, c.srcStride, -1).ApplyConversion1();
    FormatConversion<FF_RGBFloat, FF_RGBA8U>(rgb, dst, -1, c.dstStride).ApplyConversion1();
    EXPECT_TRUE(sameBytes(rgb, rgbRef));
    // The conversion must leave its source bytes unchanged.
    EXPECT_EQ(srcMem, srcBefore);
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = &dstMem[dstFirst + int64_t(y) * c.dstStride];
      EXPECT_EQ(0, std::memcmp(row, static_cast<char*>(outRef.data) + y * dstRow, dstRow)) << "row " << y;
      // Bytes from 20 up to the span are row slack and must keep the 0x11 fill.
      for (int64_t i = dstRow; i < dstSpan; ++i) EXPECT_EQ(row[i], 0x11) << "slack byte " << i << " of row " << y;
    }
  }
}

TEST(FormatConversion, NothingToConvertLeavesDestinationUntouched) {
  Image src(4, 3, ORBIK::DEPTH_8U, 4);
  fillBytes(src, 0x80);
  Image dst(4, 3, ORBIK::DEPTH_32F, 3);
  fillBytes(dst, 0x5A);
  Image untouched(4, 3, ORBIK::DEPTH_32F, 3);
  fillBytes(untouched, 0x5A);

  // Header copies, each altered in one way: no rows, no data, one column short or one row short.
  Image noRows(src);
  noRows.height = 0;
  Image noData(dst);
  noData.data = nullptr;
  Image narrow(dst);  // too small to take the source: refused rather than overrun
  narrow.width = 3;
  Image shallow(dst);
  shallow.height = 2;
  for (Image* s : {&noRows, &src}) {
    for (Image* d : {&dst, &noData, &narrow, &shallow}) {
      // Skips the only valid pair, so every remaining pair must be refused by both entry points.
      if (s == &src && d == &dst) continue;
      FormatConversion<FF_ARGB8U, FF_RGBFloat> conv(*s, *d, -1, -1);
      conv.ApplyConversion();
      conv.ApplyConversion1();
    }
  }
  // A default-constructed conversion, with no images, must also be callable.
  FormatConversion<FF_ARGB8U, FF_RGBFloat>().ApplyConversion();
  EXPECT_TRUE(sameBytes(dst, untouched));
}

TEST(FormatConversion, RowCoreConvertsItsBandOnly) {
  Image src(2, 6, ORBIK::DEPTH_32F, 3), dst(2, 6, ORBIK::DEPTH_8U, 4);
  // 0.0f converts to byte 0 in the first host slot, which the 0x77 fill makes visible.
  fillBytes(src, 0);  // 0.0f everywhere
  fillBytes(dst, 0x77);
  // Only rows 2 and 3 may change: the band's end is exclusive, and a band from 5 to 5 converts
  // nothing.
  ApplyConversionImpCore<FF_RGBFloat, FF_BGRA8U>(src, dst, -1, -1, 2, 4);
  ApplyConversionImpCore<FF_RGBFloat, FF_BGRA8U>(src, dst, -1, -1, 5, 5);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(rawAt(dst, y, x, 0), (y == 2 || y == 3) ? 0u : 0x77u) << "row " << y;
}

// Atomic, so the count stays exact whichever thread calls the hook.
std::atomic<int> threadStarts{0};
int countStarts(pthread_t* t, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  ++threadStarts;
  return pthread_create(t, attr, start, arg);
}

class ThreadedConversion : public ::testing::Test {
 protected:
  // Saves nThreads and installs the counting hook; TearDown restores the saved count and removes
  // the hook.
  void SetUp() override {
    saved = nThreads;
    threadStarts = 0;
    setThreadCreateForTesting(countStarts);
  }
  void TearDown() override {
    setThreadCreateForTesting(nullptr);
    nThreads = saved;
  }
  int saved = 0;
};

TEST_F(ThreadedConversion, ThreadsOnlyFromFortyRowsAndSameResult) {
  // With 0 or 1 thread, or 39 rows, no thread starts; from 40 rows one thread starts per worker,
  // so 8 or 3.
  const struct {
    int threads, height, starts;
  } cases[] = {{8, 39, 0}, {8, 40, 8}, {8, 123, 8}, {1, 123, 0}, {0, 60, 0}, {3, 41, 3}};
  for (const auto& c : cases) {
    nThreads = c.threads;
    threadStarts = 0;
    const int w = 37;
    Image src(w, c.height, ORBIK::DEPTH_32F, 3);
    float* f = static_cast<float*>(src.data);
    // Values i%301/300 run from 0 to 1 in steps of 1/300.
    for (int i = 0; i < w * c.height * 3; ++i) f[i] = static_cast<float>(i % 301) / 300.0f;
    Image threaded(w, c.height, ORBIK::DEPTH_16U, 4), single(w, c.height, ORBIK::DEPTH_16U, 4);
    // Both outputs share one fill, so alpha, which the backward conversion keeps, compares equal
    // too.
    fillBytes(threaded, 0x3C);
    fillBytes(single, 0x3C);
    FormatConversion<FF_RGBFloat, FF_ARGB16U>(src, threaded, -1, -1).ApplyConversion();
    EXPECT_EQ(threadStarts, c.starts) << c.threads << " threads, height " << c.height;
    FormatConversion<FF_RGBFloat, FF_ARGB16U>(src, single, -1, -1).ApplyConversion1();
    EXPECT_TRUE(sameBytes(threaded, single)) << c.threads << " threads, height " << c.height;
  }
}

}  // namespace
