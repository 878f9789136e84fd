/*
 * Resamples a float image by nearest neighbour to the destination's size, keeping the source's
 * channel count. NearestResize checks both images, then either runs NearestResizeCore over all
 * destination rows or hands even row bands to runRowThreads. Each of those threads enters
 * NearestResizeKernel with its own ResizeRecord.
 */
#include "fxResize.h"

#include <pthread.h>

#include <cstring>

#include "fxImageChecks.h"
#include "fxThreads.h"

namespace {

// Source index under the centre of destination index i, clamped to [0, size - 1].
inline int64_t nearest(int64_t i, float ratio, int32_t size) {
  // Samples at the destination pixel's centre: with srcWidth 4 and dstWidth 2 the ratio is 2, and
  // index 1 maps to 1.5 x 2 = 3.
  int64_t s = static_cast<int64_t>((static_cast<float>(i) + 0.5f) * ratio);
  if (s > size - 1) s = size - 1;
  if (s <= 0) s = 0;
  return s;
}

}  // namespace

void NearestResizeCore(const float* src, float* dst, int srcWidth, int srcHeight, int channels, int dstWidth,
                       int dstHeight, int firstRow, int endRow) {
  if (endRow <= 0) endRow = dstHeight;
  if (endRow <= firstRow || channels <= 0 || dstWidth <= 0 || srcWidth <= 0 || srcHeight <= 0) return;
  const float rx = static_cast<float>(srcWidth) / static_cast<float>(dstWidth);
  const float ry = static_cast<float>(srcHeight) / static_cast<float>(dstHeight);
  const size_t pixelBytes = static_cast<size_t>(channels) * sizeof(float);
  for (int64_t y = firstRow; y < endRow; ++y) {
    // The row offset is computed in 64 bits from nearest's int64 result, so large images index
    // without 32-bit overflow.
    const float* srcRow = src + nearest(y, ry, srcHeight) * srcWidth * channels;
    float* out = dst + y * dstWidth * channels;
    for (int64_t x = 0; x < dstWidth; ++x)
      std::memcpy(out + x * channels, srcRow + nearest(x, rx, srcWidth) * channels, pixelBytes);
  }
}

void* NearestResizeKernel(void* record) {
  const ResizeRecord& rec = *static_cast<ResizeRecord*>(record);
  NearestResizeCore(rec.src, rec.dst, rec.srcWidth, rec.srcHeight, rec.channels, rec.dstWidth, rec.dstHeight,
                    rec.firstRow, rec.endRow);
  pthread_exit(nullptr);
}

void NearestResize(const ORBIK::Image& src, ORBIK::Image& dst) {
  // A source without pixels has nothing to sample; a destination must hold its pixels at the
  // source's channel count.
  if (src.width <= 0 || src.height <= 0 || src.channels <= 0 || dst.width <= 0 || dst.height <= 0) return;
  // Only the source must be laid out as float pixels; the destination just has to hold dstWidth x
  // dstHeight x source-channel floats.
  if (!isFloatImage(src, 1) ||
      !holdsFloats(dst, static_cast<int64_t>(dst.width) * dst.height * src.channels))
    return;
  const float* s = static_cast<const float*>(src.data);
  float* d = static_cast<float*>(dst.data);
  const unsigned n = static_cast<unsigned>(nThreads);
  if (!splitsRows(RowSplit::Even, n, dst.height)) {
    NearestResizeCore(s, d, src.width, src.height, src.channels, dst.width, dst.height, 0, dst.height);
    return;
  }
  // The lambda sets the shared fields; each record's index and band come from runRowThreads.
  runRowThreads<ResizeRecord>(RowSplit::Even, n, dst.height, NearestResizeKernel, [&](ResizeRecord& rec, unsigned) {
    rec.src = s;
    rec.dst = d;
    rec.srcWidth = src.width;
    rec.srcHeight = src.height;
    rec.channels = src.channels;
    rec.dstWidth = dst.width;
    rec.dstHeight = dst.height;
  });
}
