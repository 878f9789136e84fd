// Helpers for tests on float images.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>

#include "fxImage.h"
#include "fxThreads.h"

namespace testimg {

inline float* samples(ORBIK::Image& img) { return static_cast<float*>(img.data); }
inline const float* samples(const ORBIK::Image& img) { return static_cast<const float*>(img.data); }

inline float& at(ORBIK::Image& img, int x, int y, int c = 0) {
  return samples(img)[(static_cast<int64_t>(y) * img.width + x) * img.channels + c];
}

inline int64_t sampleCount(const ORBIK::Image& img) {
  return static_cast<int64_t>(img.width) * img.height * img.channels;
}

// Sets every sample to value(x, y, c).
inline void fill(ORBIK::Image& img, const std::function<float(int, int, int)>& value) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      for (int c = 0; c < img.channels; ++c) at(img, x, y, c) = value(x, y, c);
}

inline void fillConstant(ORBIK::Image& img, float v) {
  fill(img, [v](int, int, int) { return v; });
}

// A pattern of distinct values, negative and above 1 included.
inline void fillPattern(ORBIK::Image& img) {
  fill(img, [](int x, int y, int c) { return static_cast<float>((x * 7 + y * 13 + c * 5) % 31) / 20.0f - 0.3f; });
}

// Same bits in the first count samples.
inline bool sameBits(const ORBIK::Image& a, const ORBIK::Image& b) {
  return sampleCount(a) == sampleCount(b) &&
         std::memcmp(a.data, b.data, static_cast<size_t>(sampleCount(a)) * sizeof(float)) == 0;
}

// Whether every sample of the image equals v.
inline bool allSamplesAre(const ORBIK::Image& img, float v) {
  for (int64_t i = 0; i < sampleCount(img); ++i)
    if (samples(img)[i] != v) return false;
  return true;
}

// Sets nThreads for the lifetime of the object.
class ThreadCount {
 public:
  explicit ThreadCount(int n) : saved_(nThreads) { nThreads = n; }
  ~ThreadCount() { nThreads = saved_; }

 private:
  int saved_;
};

}  // namespace testimg
