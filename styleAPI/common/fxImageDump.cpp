/*
 * Turns a float image into a binary PPM file through a byte clamp; the two Mat dump entry points
 * do nothing.
 */
#include "fxImageDump.h"

#include <cmath>
#include <cstdio>

#include "fxImageChecks.h"

namespace {

int toByte(float v) {
  const float t = v * 255.0f;
  // Written as !(t < 255) so that NaN, which fails every comparison, lands on 255 along with
  // values at or above 1.
  if (!(t < 255.0f)) return 255;
  if (t < 0.0f) return 0;
  return static_cast<int>(t);
}

}  // namespace

bool writePPM(const ORBIK::Image& img, const char* path) {
  const bool hasPixels = img.width > 0 && img.height > 0;
  const int32_t channels = img.channels;
  // An image with no pixels skips the shape check and still gets a header, e.g. "P6 0 0 255".
  if (hasPixels && ((channels != 1 && channels < 3) || !isFloatImage(img, 1))) return false;
  std::FILE* file = path ? std::fopen(path, "wb") : nullptr;
  if (!file) return false;
  std::fprintf(file, "P6 %d %d 255\n", img.width, img.height);
  if (hasPixels) {
    const float* data = static_cast<const float*>(img.data);
    const int64_t pixels = static_cast<int64_t>(img.width) * img.height;
    for (int64_t i = 0; i < pixels; ++i) {
      // Pixels are channels floats apart, so with four channels the fourth sample is skipped.
      const float* p = data + i * channels;
      if (channels == 1)
        std::fprintf(file, "%c%c%c", toByte(p[0]), toByte(p[0]), toByte(p[0]));
      else
        std::fprintf(file, "%c%c%c", toByte(p[0]), toByte(p[1]), toByte(p[2]));
    }
  }
  std::fclose(file);
  return true;
}

void saveImg0(const ncnn::Mat&, std::string, float) {}

void saveImg(const ncnn::Mat&, std::string, float) {}
