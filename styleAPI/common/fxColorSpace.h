// Conversion between RGB and Y, Cb, Cr on float images, and luma into a one-channel image.
#pragma once

#include <cstdint>

#include "fxImage.h"

enum spaceConv : int {
  RGB2YCC = 0,
  YCC2RGB = 1,
};

// Planar on both sides: three planes of width x height floats one after another.
// An empty destination is reported on standard error and created as a copy of the source.
void convertColorSpacePlanar(const ORBIK::Image& src, ORBIK::Image& p_Dst, spaceConv direction);
// Interleaved RGB (pixel step = the source's channel count) on one side, planar Y, Cb, Cr on the other.
void convertColorSpaceInterleaved(const ORBIK::Image& src, ORBIK::Image& p_Dst, spaceConv direction);

// Luma (0.299 R + 0.587 G) + 0.114 B of every pixel. An empty destination is reported and
// created as width x height, 1 channel, the source's depth.
void computeLuma1(const ORBIK::Image& src, ORBIK::Image& p_Dst);
// The same on worker threads (threshold split).
void computeLuma(const ORBIK::Image& src, ORBIK::Image& p_Dst);
// Rows firstRow to endRow - 1; height is not used.
void computeLumaCore(const float* src, float* dst, int width, int height, int channels, int firstRow, int endRow);

struct LumaRecord {
  int32_t index;
  const float* src;
  float* dst;
  int32_t width;
  int32_t height;
  int32_t channels;
  int32_t firstRow;
  int32_t endRow;
};
// Thread start routine: runs computeLumaCore on its LumaRecord's band, ends with pthread_exit.
void* computeLumaKernel(void* record);
