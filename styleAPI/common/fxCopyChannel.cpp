/*
 * Copies the samples at one channel position of each pixel into the same position of another
 * image, for 8-bit, 16-bit or float samples. copyChannelCore copies one band of rows once copyFits
 * accepts the channel, depth, data and default-stride sizes. copyChannel1 runs it over every row,
 * and copyChannel either does the same or hands bands to worker threads through CopyChannelRecord
 * and copyChannelKernel.
 */
#include "fxCopyChannel.h"

#include <cstring>

#include "fxThreads.h"

namespace {

// Unlike bytesPerSample, an unknown depth gives 0 here, and copyFits treats 0 as a refusal rather
// than as 1-byte samples.
int sampleBytes(ORBIK::DEPTH depth) {
  switch (depth) {
    case ORBIK::DEPTH_8U: return 1;
    case ORBIK::DEPTH_16U: return 2;
    case ORBIK::DEPTH_32F: return 4;
    default: return 0;
  }
}

// With the default stride (-1) an image's own buffer must hold the rows that are touched:
// rows up to endRow and pixels of the source's width and channel count.
bool defaultStrideFits(const ORBIK::Image& img, int stride, const ORBIK::Image& src, int endRow) {
  // An explicit stride is taken as given; only the default stride is checked against the image's
  // own shape.
  if (stride != -1) return true;
  const int64_t rowNeeded = static_cast<int64_t>(src.width) * src.channels * sampleBytes(src.depth);
  // The needed row length comes from the source, so a destination with fewer channels or smaller
  // samples fails here.
  return img.height >= endRow && static_cast<int64_t>(img.rowBytes()) >= rowNeeded;
}

// Whether the core may run: a valid channel and sample type, data on both sides, and
// default-stride images large enough.
bool copyFits(const ORBIK::Image& src, const ORBIK::Image& dst, int channel, int srcStride, int dstStride,
              int endRow) {
  return channel >= 0 && channel < src.channels && sampleBytes(src.depth) != 0 && src.data && dst.data &&
         defaultStrideFits(src, srcStride, src, endRow) && defaultStrideFits(dst, dstStride, src, endRow);
}

}  // namespace

void copyChannelCore(const ORBIK::Image& src, ORBIK::Image& dst, int channel, int srcStride, int dstStride,
                     int firstRow, int endRow) {
  // An empty or inverted band, or one starting below row 0, copies nothing.
  if (firstRow >= endRow || src.width <= 0 || firstRow < 0) return;
  if (!copyFits(src, dst, channel, srcStride, dstStride, endRow)) return;
  const int64_t size = sampleBytes(src.depth);
  const int64_t sStride = srcStride == -1 ? src.rowBytes() : srcStride;
  const int64_t dStride = dstStride == -1 ? dst.rowBytes() : dstStride;
  // Example: a 3-channel 8-bit source and channel 1 give step 3 and offset 1, so pixel x of row r
  // sits at byte r x stride + 1 + 3x on both sides.
  const int64_t step = static_cast<int64_t>(src.channels) * size;
  const char* s = static_cast<const char*>(src.data);
  char* d = static_cast<char*>(dst.data);
  for (int64_t r = firstRow; r < endRow; ++r) {
    const char* in = s + r * sStride + channel * size;
    char* out = d + r * dStride + channel * size;
    for (int64_t x = 0; x < src.width; ++x) std::memcpy(out + x * step, in + x * step, static_cast<size_t>(size));
  }
}

void copyChannel1(ORBIK::Image& src, ORBIK::Image& dst, int channel, int srcStride, int dstStride) {
  copyChannelCore(src, dst, channel, srcStride, dstStride, 0, src.height);
}

void* copyChannelKernel(void* record) {
  const CopyChannelRecord& rec = *static_cast<CopyChannelRecord*>(record);
  copyChannelCore(*rec.src, *rec.dst, rec.channel, rec.srcStride, rec.dstStride, rec.firstRow, rec.endRow);
  return nullptr;
}

void copyChannel(ORBIK::Image& src, ORBIK::Image& dst, int channel, int srcStride, int dstStride) {
  if (src.empty() || dst.empty()) return;
  if (!copyFits(src, dst, channel, srcStride, dstStride, src.height)) return;
  const int32_t sStride = srcStride == -1 ? src.rowBytes() : srcStride;
  const int32_t dStride = dstStride == -1 ? dst.rowBytes() : dstStride;
  const unsigned n = static_cast<unsigned>(nThreads);
  // When the rows are not split, the whole image is copied on the calling thread with the strides
  // already resolved.
  if (!splitsRows(RowSplit::Threshold, n, src.height)) {
    copyChannelCore(src, dst, channel, sStride, dStride, 0, src.height);
    return;
  }
  // The lambda fills only the fields every band shares; each band's copyChannelCore call repeats
  // the fit check for its own rows.
  runRowThreads<CopyChannelRecord>(RowSplit::Threshold, n, src.height, copyChannelKernel,
                                   [&](CopyChannelRecord& rec, unsigned) {
                                     rec.channel = channel;
                                     rec.srcStride = sStride;
                                     rec.dstStride = dStride;
                                     rec.src = &src;
                                     rec.dst = &dst;
                                   });
}
