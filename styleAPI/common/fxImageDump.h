// Writes images to files for inspection.
#pragma once

#include <string>

#include "fxImage.h"

namespace ncnn {
class Mat;
}

// Binary PPM (P6, 8 bits a sample) of a float image of one channel (grey) or of at least three
// (samples 0, 1, 2 as red, green, blue). Samples map to bytes by v x 255 truncated, clamped to
// [0, 255], NaN giving 255. Returns false, and writes nothing, when the file cannot be opened or
// the image is not one of those shapes; write errors are not reported.
bool writePPM(const ORBIK::Image& img, const char* path);

// No effect.
void saveImg0(const ncnn::Mat& mat, std::string name, float scale);
void saveImg(const ncnn::Mat& mat, std::string name, float scale);
