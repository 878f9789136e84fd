// Automatic levels of a float RGB image from the dark and bright tails of its channel histograms.
#pragma once

#include "fxImage.h"

// colorWeight weighs the per-channel correction (colour cast), levelWeight the common levels
// stretch; both 0 copy the image. src and dst may be the same image.
void simpleWhiteBalance(const ORBIK::Image& src, ORBIK::Image& dst, float colorWeight, float levelWeight);
