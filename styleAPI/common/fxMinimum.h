// Element-wise minimum of two one-channel float images into a third.
#pragma once

#include <cstdint>

#include "fxImage.h"

// Clamped at 0, and a NaN in one input is ignored (NaN in both gives 0).
void imgsMin1(const ORBIK::Image& a, const ORBIK::Image& b, ORBIK::Image& dst);
// Plain smaller value (b when b < a, else a), on worker threads (even split) once nThreads >= 2.
void imgsMin(const ORBIK::Image& a, const ORBIK::Image& b, ORBIK::Image& dst);
// Rows firstRow to endRow - 1 of raw buffers, width floats a row; height is not used.
void imgsMinCore(const float* a, const float* b, float* dst, int width, int height, int firstRow, int endRow);

struct MinRecord {
  int32_t index;
  const float* a;
  const float* b;
  float* dst;
  int32_t width;
  int32_t height;
  int32_t firstRow;
  int32_t endRow;
};
// Thread start routine: runs imgsMinCore on its MinRecord's band, ends with pthread_exit.
void* imgsMinKernel(void* record);
