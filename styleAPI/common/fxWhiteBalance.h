// White-balance helpers for float RGB images (3 channels, R, G, B): mean colours of all,
// the brightest and the darkest sampled pixels, a white balance towards green, and a
// per-channel gain and offset.
#pragma once

#include <array>
#include <vector>

#include "fxImage.h"

// Colours are (red, green, blue). Statistics use every second pixel of every second row.
std::array<float, 3> getImageMean(const ORBIK::Image& img);
// Mean of the sampled pixels whose luma lies above the threshold left by the brightest 2%
// of the image's pixels.
std::array<float, 3> getWhitePoint(const ORBIK::Image& img);
// Mean of the sampled pixels whose luma lies below the threshold at which 99.5% of the
// sampled pixels lie at or above.
std::array<float, 3> getBlackPoint(const ORBIK::Image& img);

// Gains red and blue so that the reference colour (the image mean, or the white point) moves
// towards grey at its green level by strength.
void applyWhiteBalance(const ORBIK::Image& src, ORBIK::Image& dst, float strength, bool useMean);
// dst = (src - offsets[c]) x gains[c] for channels 0, 1, 2; both vectors hold at least 3 values.
void applyGainAndOffset(const ORBIK::Image& src, ORBIK::Image& dst, std::vector<float>& gains,
                        std::vector<float>& offsets);
