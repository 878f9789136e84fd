// Gamma on the colour samples of float images: every positive sample raised to a power.
#pragma once

#include <cstdint>

#include "fxImage.h"

// Samples 0 to min(channels, 3) - 1 of every pixel; later samples are neither read nor written.
void applyGamma1(const ORBIK::Image& src, ORBIK::Image& dst, float gamma);
// The same on worker threads (even split); a gamma within 0.001 of 1 copies every sample instead.
void applyGamma(const ORBIK::Image& src, ORBIK::Image& dst, float gamma);
// Rows firstRow to endRow - 1 of raw buffers; height is not used.
void applyGammaCore(const float* src, float* dst, float gamma, int width, int height, int channels, int firstRow,
                    int endRow);
// Samples 1 to channels - 1 of every pixel (alpha-first layouts); sample 0 is left alone.
void applyGammaARGB(const ORBIK::Image& src, ORBIK::Image& dst, float gamma);

struct GammaRecord {
  int32_t index;
  const float* src;
  float* dst;
  float gamma;
  int32_t width;
  int32_t height;
  int32_t channels;
  int32_t firstRow;
  int32_t endRow;
};
// Thread start routine: runs applyGammaCore on its GammaRecord's band, ends with pthread_exit.
void* applyGammaKernel(void* record);
