/*
 * Tests copying one channel between 8-bit or float images. Only bytes of the chosen channel may
 * change, and the pixel step follows the source's channel count. With explicit row strides the
 * slack bytes stay untouched, threaded runs must match the single-thread result, and empty or
 * undersized images are left unwritten. Buffers are filled with byte ramps so every position holds
 * a recognisable value.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "float_images.h"
#include "fxCopyChannel.h"

using ORBIK::DEPTH_8U;
using ORBIK::Image;

namespace {

// Byte view of the image data, used because these images are 8-bit or are compared byte by byte.
uint8_t* bytes(Image& img) { return static_cast<uint8_t*>(img.data); }

void fillBytes(Image& img, int seed) {
  // The ramp wraps modulo 256; seeds 1 and 100 differ by 99 at every byte, so source and
  // destination never hold the same byte.
  for (int64_t i = 0; i < img.rowBytes() * static_cast<int64_t>(img.height); ++i)
    bytes(img)[i] = static_cast<uint8_t>(i * 7 + seed);
}

TEST(CopyChannel, OnlyTheChannelChanges) {
  // Channels 3 and -1 match no value of i % 3, so for them the expectation is that every
  // destination byte is kept.
  for (int channel : {0, 1, 2, 3, -1}) {
    for (int height : {5, 40}) {
      Image src(6, height, DEPTH_8U, 3), dst(6, height, DEPTH_8U, 3), before(6, height, DEPTH_8U, 3);
      fillBytes(src, 1);
      fillBytes(dst, 100);
      // 18 bytes per row: 6 pixels x 3 channels x 1 byte.
      std::memcpy(before.data, dst.data, 18 * height);
      copyChannel(src, dst, channel, -1, -1);
      for (int64_t i = 0; i < 18 * height; ++i) {
        const uint8_t want = (i % 3 == channel) ? bytes(src)[i] : bytes(before)[i];
        ASSERT_EQ(bytes(dst)[i], want) << "channel " << channel << " height " << height << " byte " << i;
      }
    }
  }
}

TEST(CopyChannel, PixelStepIsTheSourceChannelCount) {
  Image src(4, 2, DEPTH_8U, 3), dst(4, 2, DEPTH_8U, 4);
  fillBytes(src, 1);
  std::memset(dst.data, 0, 32);
  // Source has 3 channels and destination 4, yet byte x*3+2 of each destination row receives the
  // sample; row starts still use each image's own row size, 16 and 12 bytes.
  copyChannel1(src, dst, 2, -1, -1);
  for (int r = 0; r < 2; ++r)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(bytes(dst)[r * 16 + x * 3 + 2], bytes(src)[r * 12 + x * 3 + 2]);
  // Byte 3 lies outside the copied slots 2, 5, 8 and 11 of row 0, so it stays 0.
  EXPECT_EQ(bytes(dst)[3], 0);
}

TEST(CopyChannel, StridesThreadsAndFloats) {
  // Float rows with 8 bytes of slack between them on both sides; the slack stays untouched.
  const int width = 5, height = 45, stride = width * 3 * 4 + 8;
  std::vector<uint8_t> srcMem(stride * height), single(stride * height, 0xAB);
  for (size_t i = 0; i < srcMem.size(); ++i) srcMem[i] = static_cast<uint8_t>(i * 13);
  Image src, dst;
  src.width = dst.width = width;
  src.height = dst.height = height;
  src.channels = dst.channels = 3;
  src.depth = dst.depth = ORBIK::DEPTH_32F;
  // Non-owning headers over the vectors' memory, so the stride arguments decide where each row
  // starts.
  src.owns = dst.owns = false;
  src.data = srcMem.data();
  dst.data = single.data();
  copyChannel1(src, dst, 1, stride, stride);
  for (int r = 0; r < height; ++r)
    for (int b = 0; b < stride; ++b) {
      // Bytes 0 to 59 of a row hold 15 floats; byte b belongs to float b/4 of channel (b/4)%3, so
      // bytes 4 to 7, 16 to 19 and so on are copied, and bytes 60 to 67 keep 0xAB.
      const bool copied = b < width * 12 && (b / 4) % 3 == 1;
      ASSERT_EQ(single[r * stride + b], copied ? srcMem[r * stride + b] : 0xAB) << r << " " << b;
    }
  // Height 45 is above the 40 rows at which copyChannel was shown to start threads.
  for (int n : {1, 4, 8}) {
    testimg::ThreadCount threads(n);
    std::vector<uint8_t> threaded(stride * height, 0xAB);
    dst.data = threaded.data();
    copyChannel(src, dst, 1, stride, stride);
    EXPECT_EQ(threaded, single) << n << " threads";
  }
}

TEST(CopyChannel, EmptyOrTooSmallImagesAreLeftAlone) {
  Image src(4, 4, DEPTH_8U, 3), dst(4, 4, DEPTH_8U, 3), noRows(4, 0, DEPTH_8U, 3), noData;
  Image shortRows(3, 4, DEPTH_8U, 3), fewRows(4, 3, DEPTH_8U, 3);
  fillBytes(src, 1);
  for (Image* d : {&dst, &shortRows, &fewRows}) std::memset(d->data, 0, d->rowBytes() * d->height);
  // Each call pairs a sound image with one that has no rows, no data, one column short or one row
  // short; none may write.
  copyChannel(noRows, dst, 0, -1, -1);
  copyChannel(src, noData, 0, -1, -1);
  copyChannel(src, shortRows, 0, -1, -1);
  copyChannel1(src, fewRows, 0, -1, -1);
  // The core routine is also called directly with an image that has no data.
  copyChannelCore(src, noData, 0, -1, -1, 0, 4);
  for (Image* d : {&dst, &shortRows, &fewRows})
    for (int64_t i = 0; i < d->rowBytes() * d->height; ++i) ASSERT_EQ(bytes(*d)[i], 0);
}

}  // namespace
