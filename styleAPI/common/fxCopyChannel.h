// Copies one sample position of every pixel from one image into another.
#pragma once

#include <cstdint>

#include "fxImage.h"

// Rows firstRow to endRow - 1; strides in bytes, -1 = the image's rowBytes. The source's
// channel count is the pixel step of both images, its depth the sample size of both.
void copyChannelCore(const ORBIK::Image& src, ORBIK::Image& dst, int channel, int srcStride, int dstStride,
                     int firstRow, int endRow);
// All source rows on the calling thread.
void copyChannel1(ORBIK::Image& src, ORBIK::Image& dst, int channel, int srcStride, int dstStride);
// All source rows on worker threads (threshold split); nothing when either image is empty.
void copyChannel(ORBIK::Image& src, ORBIK::Image& dst, int channel, int srcStride, int dstStride);

struct CopyChannelRecord {
  int32_t index;
  int32_t firstRow;
  int32_t endRow;
  int32_t channel;
  int32_t srcStride;
  int32_t dstStride;
  const ORBIK::Image* src;
  ORBIK::Image* dst;
};
// Thread start routine: runs copyChannelCore on its CopyChannelRecord's band; returns null.
void* copyChannelKernel(void* record);
