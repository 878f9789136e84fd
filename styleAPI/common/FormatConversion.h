// Conversions between the hosts' four-sample pixel layouts and the interleaved float RGB
// working format, row-parallel on the library's worker threads.
#pragma once

#include <cstdint>

#include "fxImage.h"

// Pixel-format tags: samples a pixel, sample type and the position of each colour.
// In the 16-bit layouts 32767 is full intensity.
#define TAVELO_PIXEL_FORMAT(NAME, SAMPLE, SAMPLES, R, G, B, A) \
  struct NAME {                                                \
    using Sample = SAMPLE;                                     \
    static constexpr int samples = SAMPLES;                    \
    static constexpr int r = R, g = G, b = B, a = A;           \
  };
TAVELO_PIXEL_FORMAT(FF_RGBA8U, uint8_t, 4, 0, 1, 2, 3)
TAVELO_PIXEL_FORMAT(FF_RGBA16U, uint16_t, 4, 0, 1, 2, 3)
TAVELO_PIXEL_FORMAT(FF_RGBAFloat, float, 4, 0, 1, 2, 3)
TAVELO_PIXEL_FORMAT(FF_ARGB8U, uint8_t, 4, 1, 2, 3, 0)
TAVELO_PIXEL_FORMAT(FF_ARGB16U, uint16_t, 4, 1, 2, 3, 0)
TAVELO_PIXEL_FORMAT(FF_ARGBFloat, float, 4, 1, 2, 3, 0)
TAVELO_PIXEL_FORMAT(FF_BGRA8U, uint8_t, 4, 2, 1, 0, 3)
TAVELO_PIXEL_FORMAT(FF_BGRA16U, uint16_t, 4, 2, 1, 0, 3)
TAVELO_PIXEL_FORMAT(FF_BGRAFloat, float, 4, 2, 1, 0, 3)
TAVELO_PIXEL_FORMAT(FF_RGBFloat, float, 3, 0, 1, 2, -1)
#undef TAVELO_PIXEL_FORMAT

// A row stride of -1 stands for the image's own rowBytes.
inline int32_t resolveStride(int32_t stride, const ORBIK::Image& img) { return stride == -1 ? img.rowBytes() : stride; }

// Argument record of a conversion thread; strides are already resolved.
struct ConversionRecord {
  int32_t index;
  int32_t firstRow;
  int32_t endRow;
  int32_t srcStride;
  int32_t dstStride;
  ORBIK::Image* src;
  ORBIK::Image* dst;
};

// Converts src (layout From) into dst (layout To); one side is always FF_RGBFloat.
// Forward: integer samples times 1/255 or 1/32767, floats copied bit for bit; alpha is not read.
// Backward: v * 255 (or 32767) clamped and truncated, NaN to 0, floats copied; alpha is not written.
// Source row r starts r * srcStride bytes after src.data, destination row r r * dstStride bytes
// after dst.data; the source's width and height are converted.
template <class From, class To>
class FormatConversion {
 public:
  ORBIK::Image src;
  ORBIK::Image dst;
  int32_t srcStride = -1;
  int32_t dstStride = -1;

  FormatConversion() = default;
  FormatConversion(ORBIK::Image& source, ORBIK::Image& destination, int srcStride, int dstStride)
      : src(source), dst(destination), srcStride(srcStride), dstStride(dstStride) {}

  // On nThreads threads when the image has 40 rows or more, else on the calling thread.
  void ApplyConversion();
  // On the calling thread.
  void ApplyConversion1();
};

// Thread start routine: converts the band of its ConversionRecord; returns null.
template <class From, class To>
void* ApplyConversionKernel(void* record);

// Float RGB to 8-bit or 16-bit layouts: converts source rows firstRow to endRow - 1.
template <class From, class To>
void ApplyConversionImpCore(ORBIK::Image& source, ORBIK::Image& destination, int srcStride, int dstStride,
                            int firstRow, int endRow);

#define TAVELO_CONVERSION(FROM, TO)                                              \
  extern template class FormatConversion<FROM, TO>;                              \
  extern template void* ApplyConversionKernel<FROM, TO>(void*);
#define TAVELO_CONVERSION_CORE(TO)                                               \
  extern template void ApplyConversionImpCore<FF_RGBFloat, TO>(ORBIK::Image&, ORBIK::Image&, int, int, int, int);
#include "FormatConversionList.h"
#undef TAVELO_CONVERSION
#undef TAVELO_CONVERSION_CORE
