// Mappings from the hosts' pixel-format codes to WorkPixelFormat, and small helpers on host pixels.
#pragma once

#include "RenderTypes.h"
#include "fxImage.h"
#include "tavelo_host/EffectTypes.h"

// Premiere Pro's PrPixelFormat: the six ARGB and BGRA layouts, anything else WPF_Unknown.
WorkPixelFormat getColorFormat(PrPixelFormat format);
// After Effects' PF_PixelFormat (argb, ae16, ae32, bgra), anything else WPF_Unknown.
WorkPixelFormat getColorFormat(int format);

// Position of the alpha sample within a host pixel: 0 (ARGB), 3 (BGRA), -1 otherwise.
int getAlphaChannelIdx(WorkPixelFormat format);

// Fills every pixel of a four-sample float image with (r, g, b, 1). Writes nothing when the image
// is empty or is not a float image of at least four channels.
void setImgColor(ORBIK::Image image, float r, float g, float b);
