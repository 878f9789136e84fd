/*
 * Converts float images between RGB and a Y, Cb, Cr space, either planar or interleaved, and
 * computes a single luma plane. Luma runs on one thread or in row bands across pthread workers.
 * Each entry validates the source first. An empty destination is created, and for the colour-space
 * routines filled with a copy of the source, before the routine checks it holds enough floats. The
 * inverse uses its own rounded coefficients, so a round trip is close but not exact.
 */
#include "fxColorSpace.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>

#include "fxImageChecks.h"
#include "fxThreads.h"

namespace {

struct Triple {
  float a, b, c;
};

// Weights sum to 1, so grey (1, 1, 1) gives about 1; the parentheses fix the order of the float
// additions.
inline float luma(float r, float g, float b) { return (0.299f * r + 0.587f * g) + 0.114f * b; }

Triple toYcc(Triple rgb) {
  const float y = luma(rgb.a, rgb.b, rgb.c);
  // Output order is Y, Cb, Cr. E.g. pure red (1, 0, 0) gives y 0.299, Cb -0.169 and Cr 0.4998.
  return {y, (rgb.c - y) * 0.564f, (rgb.a - y) * 0.713f};
}

Triple toRgb(Triple ycc) {
  const float y = ycc.a, cb = ycc.b, cr = ycc.c;
  // For the red example, 0.4998 * 1.4026 + 0.299 gives R of about 1.000.
  return {cr * 1.4026f + y, (cb * (-0.3444f) + y) + cr * (-0.714f), cb * 1.773f + y};
}

// Any value other than RGB2YCC goes to toRgb, so the callers reject other directions with
// isDirection.
Triple convert(Triple v, spaceConv direction) { return direction == RGB2YCC ? toYcc(v) : toRgb(v); }

// Computed in 64 bits so width times height cannot overflow int.
int64_t pixelCount(const ORBIK::Image& img) { return static_cast<int64_t>(img.width) * img.height; }

// Reports an empty destination and re-creates it in the given shape.
void createEmptyDestination(ORBIK::Image& dst, int w, int h, ORBIK::DEPTH depth, int channels) {
  std::fputs("p_Dst.empty()\n", stderr);
  dst.create(w, h, depth, channels);
}

// Source check and empty-destination rule shared by the colour-space routines; false when
// nothing may be written. srcFloats and dstFloats are the floats read and written.
bool prepareColorSpace(const ORBIK::Image& src, ORBIK::Image& dst, int64_t srcFloats, int64_t dstFloats) {
  // Negative sizes and fewer than three channels are refused before anything is written.
  if (src.width < 0 || src.height < 0 || src.channels < 3 || !holdsFloats(src, srcFloats)) return false;
  if (dst.empty()) {
    createEmptyDestination(dst, src.width, src.height, src.depth, src.channels);
    const int64_t bytes = pixelCount(src) * src.channels * ORBIK::bytesPerSample(src.depth);
    // The new destination takes the source's shape and contents; the conversion then overwrites
    // the floats it covers.
    if (bytes > 0) std::memcpy(dst.data, src.data, static_cast<size_t>(bytes));
  }
  return holdsFloats(dst, dstFloats);
}

bool isDirection(spaceConv direction) { return direction == RGB2YCC || direction == YCC2RGB; }

}  // namespace

void convertColorSpacePlanar(const ORBIK::Image& src, ORBIK::Image& p_Dst, spaceConv direction) {
  const int64_t plane = pixelCount(src);
  // Three planes of width*height floats each, in and out; plane 0 holds R or Y.
  if (!prepareColorSpace(src, p_Dst, 3 * plane, 3 * plane) || !isDirection(direction)) return;
  const float* s = static_cast<const float*>(src.data);
  float* d = static_cast<float*>(p_Dst.data);
  for (int64_t i = 0; i < plane; ++i) {
    const Triple out = convert({s[i], s[plane + i], s[2 * plane + i]}, direction);
    d[i] = out.a;
    d[plane + i] = out.b;
    d[2 * plane + i] = out.c;
  }
}

void convertColorSpaceInterleaved(const ORBIK::Image& src, ORBIK::Image& p_Dst, spaceConv direction) {
  const int64_t plane = pixelCount(src);
  const int64_t step = src.channels;
  const bool forward = direction == RGB2YCC;
  // Forward reads channels floats per pixel and writes three planes, and backward does the
  // reverse. E.g. 10x10 with 4 channels forward reads 400 floats and writes 300. Interleaved
  // channels past the third are left as they are.
  if (!prepareColorSpace(src, p_Dst, forward ? plane * step : 3 * plane, forward ? 3 * plane : plane * step) ||
      !isDirection(direction))
    return;
  const float* s = static_cast<const float*>(src.data);
  float* d = static_cast<float*>(p_Dst.data);
  for (int64_t i = 0; i < plane; ++i) {
    if (forward) {
      const Triple ycc = toYcc({s[i * step], s[i * step + 1], s[i * step + 2]});
      d[i] = ycc.a;
      d[plane + i] = ycc.b;
      d[2 * plane + i] = ycc.c;
    } else {
      const Triple rgb = toRgb({s[i], s[plane + i], s[2 * plane + i]});
      d[i * step] = rgb.a;
      d[i * step + 1] = rgb.b;
      d[i * step + 2] = rgb.c;
    }
  }
}

void computeLumaCore(const float* src, float* dst, int width, int /*height*/, int channels, int firstRow,
                     int endRow) {
  if (width <= 0 || firstRow >= endRow) return;
  for (int64_t r = firstRow; r < endRow; ++r) {
    // Rows are packed with no stride, so row r starts r*width*channels floats in.
    const float* in = src + r * width * channels;
    float* out = dst + r * width;
    // Only the first three channels are read; the rest are skipped.
    for (int64_t x = 0; x < width; ++x) out[x] = luma(in[x * channels], in[x * channels + 1], in[x * channels + 2]);
  }
}

void* computeLumaKernel(void* record) {
  const LumaRecord& rec = *static_cast<LumaRecord*>(record);
  computeLumaCore(rec.src, rec.dst, rec.width, rec.height, rec.channels, rec.firstRow, rec.endRow);
  // pthread_exit ends the calling thread, so this must only run as a thread start routine.
  pthread_exit(nullptr);
}

namespace {
// Checks the source, creates an empty destination; false when nothing may be written.
bool prepareLuma(const ORBIK::Image& src, ORBIK::Image& dst) {
  if (src.width < 0 || src.height < 0 || !isFloatImage(src, 3)) return false;
  // Luma is a single channel, hence the channel count 1.
  if (dst.empty()) createEmptyDestination(dst, src.width, src.height, src.depth, 1);
  return holdsFloats(dst, pixelCount(src));
}
}  // namespace

void computeLuma1(const ORBIK::Image& src, ORBIK::Image& p_Dst) {
  if (!prepareLuma(src, p_Dst)) return;
  computeLumaCore(static_cast<const float*>(src.data), static_cast<float*>(p_Dst.data), src.width, src.height,
                  src.channels, 0, src.height);
}

void computeLuma(const ORBIK::Image& src, ORBIK::Image& p_Dst) {
  if (!prepareLuma(src, p_Dst)) return;
  const unsigned n = static_cast<unsigned>(nThreads);
  const float* s = static_cast<const float*>(src.data);
  float* d = static_cast<float*>(p_Dst.data);
  // Without a split the whole image runs on the calling thread.
  if (!splitsRows(RowSplit::Threshold, n, src.height)) {
    computeLumaCore(s, d, src.width, src.height, src.channels, 0, src.height);
    return;
  }
  // The lambda sets only the shared fields; the row band of each record is left to runRowThreads.
  runRowThreads<LumaRecord>(RowSplit::Threshold, n, src.height, computeLumaKernel, [&](LumaRecord& rec, unsigned) {
    rec.src = s;
    rec.dst = d;
    rec.width = src.width;
    rec.height = src.height;
    rec.channels = src.channels;
  });
}
