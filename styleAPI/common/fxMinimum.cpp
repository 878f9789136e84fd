/*
 * Computes the element-wise minimum of two one-channel float images in one of two ways. imgsMin1
 * runs serially, handles NaN and clamps at zero. imgsMin takes the plain minimum, split into row
 * bands across worker threads. It fills one MinRecord per band through runRowThreads, and each
 * thread runs imgsMinCore on its rows via imgsMinKernel; the call returns only after every started
 * thread is joined.
 */
#include "fxMinimum.h"

#include <pthread.h>

#include <cmath>

#include "fxImageChecks.h"
#include "fxThreads.h"

namespace {

// A NaN in a is returned as is, since b < NaN is false; a NaN in b gives a.
inline float plainMin(float a, float b) { return b < a ? b : a; }

// All three images of one shape, each holding its floats.
bool minFits(const ORBIK::Image& a, const ORBIK::Image& b, const ORBIK::Image& dst) {
  return a.width > 0 && a.height > 0 && sameShape(a, b) && sameShape(a, dst) && isFloatImage(a, 1) &&
         isFloatImage(b, 1) && isFloatImage(dst, 1);
}

}  // namespace

void imgsMin1(const ORBIK::Image& a, const ORBIK::Image& b, ORBIK::Image& dst) {
  if (!minFits(a, b, dst)) return;
  const int64_t rowFloats = static_cast<int64_t>(a.width) * a.channels;
  const float* pa = static_cast<const float*>(a.data);
  const float* pb = static_cast<const float*>(b.data);
  float* pd = static_cast<float*>(dst.data);
  for (int64_t r = 0; r < a.height; ++r) {
    for (int64_t j = 0; j < a.width; ++j) {
      const int64_t i = r * rowFloats + j;
      // A NaN in a falls back to b; the clamp on the next line then turns a NaN from b into 0,
      // because m > 0 fails.
      const float m = std::isnan(pa[i]) ? pb[i] : plainMin(pa[i], pb[i]);
      pd[i] = m > 0.0f ? m : 0.0f;
    }
  }
}

void imgsMinCore(const float* a, const float* b, float* dst, int width, int /*height*/, int firstRow, int endRow) {
  if (width < 1 || firstRow >= endRow) return;
  for (int64_t i = static_cast<int64_t>(firstRow) * width; i < static_cast<int64_t>(endRow) * width; ++i)
    dst[i] = plainMin(a[i], b[i]);
}

void* imgsMinKernel(void* record) {
  const MinRecord& rec = *static_cast<MinRecord*>(record);
  imgsMinCore(rec.a, rec.b, rec.dst, rec.width, rec.height, rec.firstRow, rec.endRow);
  pthread_exit(nullptr);
}

void imgsMin(const ORBIK::Image& a, const ORBIK::Image& b, ORBIK::Image& dst) {
  if (!minFits(a, b, dst)) return;
  const float* pa = static_cast<const float*>(a.data);
  const float* pb = static_cast<const float*>(b.data);
  float* pd = static_cast<float*>(dst.data);
  const unsigned n = static_cast<unsigned>(nThreads);
  // With fewer than two workers, every row runs on the calling thread.
  if (!splitsRows(RowSplit::Even, n, a.height)) {
    imgsMinCore(pa, pb, pd, a.width, a.height, 0, a.height);
    return;
  }
  runRowThreads<MinRecord>(RowSplit::Even, n, a.height, imgsMinKernel, [&](MinRecord& rec, unsigned) {
    rec.a = pa;
    rec.b = pb;
    rec.dst = pd;
    rec.width = a.width;
    rec.height = a.height;
  });
}
