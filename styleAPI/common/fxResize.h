// Nearest-neighbour resampling of a float image to the destination's size.
#pragma once

#include <cstdint>

#include "fxImage.h"

// The destination's width and height give the output size; the source's channel count is used
// for both images. Worker threads (even split over destination rows) once nThreads >= 2.
void NearestResize(const ORBIK::Image& src, ORBIK::Image& dst);
// Destination rows firstRow to endRow - 1; an endRow of 0 or less stands for dstHeight.
void NearestResizeCore(const float* src, float* dst, int srcWidth, int srcHeight, int channels, int dstWidth,
                       int dstHeight, int firstRow, int endRow);

struct ResizeRecord {
  int32_t index;
  const float* src;
  float* dst;
  int32_t srcWidth;
  int32_t srcHeight;
  int32_t channels;
  int32_t dstWidth;
  int32_t dstHeight;
  int32_t firstRow;
  int32_t endRow;
};
// Thread start routine: runs NearestResizeCore on its ResizeRecord's band, ends with pthread_exit.
void* NearestResizeKernel(void* record);
