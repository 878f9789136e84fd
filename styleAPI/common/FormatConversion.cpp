/*
 * Converts between four-sample 8-bit, 16-bit or float pixel layouts and interleaved float RGB, row
 * by row. Groups of four pixels go through SSE2 kernels when the build has SSE2, and a scalar loop
 * handles the remaining pixels. FormatConversion's two entry points check the images and hand row
 * ranges to convertRows. They run either on the calling thread or across workers through
 * ConversionRecord and ApplyConversionKernel. The explicit instantiations at the end come from
 * FormatConversionList.h, expanded with this file's macro definitions.
 */
#include "FormatConversion.h"

#include <cstring>
#include <type_traits>

#include "fxThreads.h"

#if defined(__SSE2__)
#include "ConversionSse2.h"
#endif

namespace {

// Nearest single-precision values to 1/255 (bits 0x3B808081) and 1/32767 (bits 0x38000100).
constexpr float kInv255 = 0x1.010102p-8f;
// Integer samples are multiplied by these constants, and the SSE2 kernel receives the same
// constant, so both paths give the same floats.
constexpr float kInv32767 = 0x1.0002p-15f;

// Samples are reached through byte addresses: strides need not keep them aligned.
template <class T>
inline T loadAt(const unsigned char* p) {
  T v;
  // memcpy avoids both misaligned access and type-punning through a cast pointer.
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
inline void storeAt(unsigned char* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

inline float toWorking(uint8_t s) { return static_cast<float>(s) * kInv255; }
inline float toWorking(uint16_t s) { return static_cast<float>(s) * kInv32767; }

// v * full, clamped to [0, full] and truncated; NaN fails t > 0 and gives 0.
// Both clamps compile to branch-free max/min.
template <class S, int full>
inline S fromWorkingScaled(float v) {
  // E.g. with full 255: 0.5 gives 127.5 truncated to 127, 1.2 gives 306 clamped to 255, and -0.1
  // gives 0.
  float t = v * static_cast<float>(full);
  t = t > 0.0f ? t : 0.0f;
  t = t < static_cast<float>(full) ? t : static_cast<float>(full);
  return static_cast<S>(static_cast<int32_t>(t));
}
template <class S>
inline S fromWorking(float v);
template <>
inline uint8_t fromWorking<uint8_t>(float v) { return fromWorkingScaled<uint8_t, 255>(v); }
template <>
inline uint16_t fromWorking<uint16_t>(float v) { return fromWorkingScaled<uint16_t, 32767>(v); }

// One sample; float to float moves the bit pattern unchanged.
template <class FromS, class ToS>
inline void convertSample(const unsigned char* p, unsigned char* q) {
  // Copying the bits as an integer keeps NaN payloads and signed zeros exactly as they were.
  if constexpr (std::is_same_v<FromS, float> && std::is_same_v<ToS, float>)
    storeAt<uint32_t>(q, loadAt<uint32_t>(p));
  else if constexpr (std::is_same_v<ToS, float>)
    storeAt<float>(q, toWorking(loadAt<FromS>(p)));
  else
    storeAt<ToS>(q, fromWorking<ToS>(loadAt<float>(p)));
}

// R, G and B of one row; the alpha sample is never written and its value never used.
template <class From, class To>
void convertRow(const unsigned char* __restrict s, unsigned char* __restrict d, int32_t width) {
  using FS = typename From::Sample;
  using TS = typename To::Sample;
  constexpr size_t fromPixel = From::samples * sizeof(FS);
  constexpr size_t toPixel = To::samples * sizeof(TS);
  int32_t x = 0;
#if defined(__SSE2__)
  // The direction is chosen by whether the destination is float RGB, which assumes one side always
  // is. The scale follows the source sample type; a float source ignores it.
  if constexpr (std::is_same_v<To, FF_RGBFloat>)
    x = sse2::forwardRow<From>(s, d, width, std::is_same_v<FS, uint8_t> ? kInv255 : kInv32767);
  else
    x = sse2::backwardRow<To>(s, d, width);
#endif
  // Continues from the pixel the SSE2 kernel stopped at; e.g. width 10 gives 8 pixels in the
  // kernel and 2 here, or all 10 here without SSE2.
  for (; x < width; ++x) {
    const unsigned char* p = s + static_cast<size_t>(x) * fromPixel;
    unsigned char* q = d + static_cast<size_t>(x) * toPixel;
    // Each colour is read at its From position and written at its To position; e.g. BGRA8U byte 2
    // becomes float 0 (red).
    convertSample<FS, TS>(p + From::r * sizeof(FS), q + To::r * sizeof(TS));
    convertSample<FS, TS>(p + From::g * sizeof(FS), q + To::g * sizeof(TS));
    convertSample<FS, TS>(p + From::b * sizeof(FS), q + To::b * sizeof(TS));
  }
}

// Source rows firstRow to endRow - 1, each of the source's width.
template <class From, class To>
void convertRows(const ORBIK::Image& src, const ORBIK::Image& dst, int32_t srcStride, int32_t dstStride,
                 int32_t firstRow, int32_t endRow) {
  // Strides are resolved here as well, so -1 also works when this is reached through
  // ApplyConversionImpCore.
  const int64_t ss = resolveStride(srcStride, src);
  const int64_t ds = resolveStride(dstStride, dst);
  // An empty row range or a non-positive width converts nothing.
  if (firstRow >= endRow || src.width <= 0) return;
  const auto* s = static_cast<const unsigned char*>(src.data);
  auto* d = static_cast<unsigned char*>(dst.data);
  // Row offsets are computed in 64 bits, so row times stride cannot overflow int32 on large
  // frames.
  for (int64_t r = firstRow; r < endRow; ++r) convertRow<From, To>(s + r * ss, d + r * ds, src.width);
}

// Nothing to convert, or a destination too small to take the source.
bool skipsConversion(const ORBIK::Image& src, const ORBIK::Image& dst) {
  // The destination must be at least as large as the source, because the conversion covers the
  // source's width and height.
  return src.empty() || dst.empty() || dst.width < src.width || dst.height < src.height;
}

}  // namespace

template <class From, class To>
void FormatConversion<From, To>::ApplyConversion1() {
  if (skipsConversion(src, dst)) return;
  convertRows<From, To>(src, dst, srcStride, dstStride, 0, src.height);
}

template <class From, class To>
void FormatConversion<From, To>::ApplyConversion() {
  if (skipsConversion(src, dst)) return;
  // Resolved once, so every thread record carries real byte strides.
  const int32_t ss = resolveStride(srcStride, src);
  const int32_t ds = resolveStride(dstStride, dst);
  const unsigned n = static_cast<unsigned>(nThreads);
  // When splitsRows declines the split, the whole image is converted on this thread.
  if (!splitsRows(RowSplit::Threshold, n, src.height)) {
    convertRows<From, To>(src, dst, ss, ds, 0, src.height);
    return;
  }
  // The lambda fills only the fields all bands share; the index and row band of each record are
  // left to runRowThreads.
  runRowThreads<ConversionRecord>(RowSplit::Threshold, n, src.height, ApplyConversionKernel<From, To>,
                                  [&](ConversionRecord& rec, unsigned) {
                                    rec.srcStride = ss;
                                    rec.dstStride = ds;
                                    rec.src = &src;
                                    rec.dst = &dst;
                                  });
}

template <class From, class To>
void* ApplyConversionKernel(void* record) {
  const auto* rec = static_cast<const ConversionRecord*>(record);
  // Converts only this record's band, so bands can run in parallel without overlapping writes.
  convertRows<From, To>(*rec->src, *rec->dst, rec->srcStride, rec->dstStride, rec->firstRow, rec->endRow);
  return nullptr;
}

template <class From, class To>
void ApplyConversionImpCore(ORBIK::Image& source, ORBIK::Image& destination, int srcStride, int dstStride,
                            int firstRow, int endRow) {
  // Restricts this entry point, at compile time, to a float RGB source and an integer destination.
  static_assert(std::is_same_v<From, FF_RGBFloat> && !std::is_same_v<typename To::Sample, float>,
                "the row core is offered for float RGB to 8-bit and 16-bit layouts");
  convertRows<From, To>(source, destination, srcStride, dstStride, firstRow, endRow);
}

// Instantiation definitions matching the extern declarations in the header; both expand the same
// list, so every listed pair is compiled once, here.
#define TAVELO_CONVERSION(FROM, TO)             \
  template class FormatConversion<FROM, TO>;    \
  template void* ApplyConversionKernel<FROM, TO>(void*);
#define TAVELO_CONVERSION_CORE(TO) \
  template void ApplyConversionImpCore<FF_RGBFloat, TO>(ORBIK::Image&, ORBIK::Image&, int, int, int, int);
#include "FormatConversionList.h"
