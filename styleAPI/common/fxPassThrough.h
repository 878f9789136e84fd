// A frame that could not be processed shows its input.
#pragma once

#include "fxImage.h"

// The first three samples of each pixel of out that content covers become content's, when content
// is float RGB and out has float samples, at least 3 a pixel.
void passThrough(const ORBIK::Image& content, ORBIK::Image& out);
