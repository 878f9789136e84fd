// Steps of a frame around the style engine's run: the no-GPU fill, the contrast stretch and the
// style overlay, all on float RGB images.
#pragma once

#include "fxImage.h"

// Colour painted when no GPU is suitable.
constexpr float kFallbackRed = 0.1f, kFallbackGreen = 0.5f, kFallbackBlue = 0.1f;

// Sets the first `count` samples of every pixel of a float image to `values`, row by row; nothing
// when the image is empty or has fewer than `count` float channels.
void fillSamples(const ORBIK::Image& image, const float* values, int count);
// Sets the three samples of every pixel of a float RGB image.
void fillRgb(ORBIK::Image& image, float r, float g, float b);

// Automatic levels in place with level weight `contrast` when it is above 0.
void applyContrast(ORBIK::Image& result, float contrast);

// Pastes the style image, unblended, centred on the input image's centre and clipped to the
// result; a style image larger than the result shows its top-left part from the result's edge.
void pasteStyleOverlay(const ORBIK::Image& input, const ORBIK::Image& style, ORBIK::Image& result);
