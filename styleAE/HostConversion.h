// Conversions between a host world in one of the six WorkPixelFormat layouts and a float RGB image.
#pragma once

#include "RenderTypes.h"
#include "fxImage.h"
#include "tavelo_host/EffectTypes.h"

// Sample type of a layout's host view (8-bit for WPF_Unknown, which is never converted).
ORBIK::DEPTH depthOf(WorkPixelFormat format);

// Non-owning four-channel view of a world's pixels; its rows are `rowbytes` apart, which the
// conversions take as their stride.
ORBIK::Image worldView(const PF_LayerDef& world, WorkPixelFormat format);

// World (layout `format`, rows `rowbytes` apart) into float RGB `rgb` of the world's size.
void convertWorldToRgb(WorkPixelFormat format, const PF_LayerDef& world, ORBIK::Image& rgb);
// Float RGB `rgb` into the colour samples of the world; alpha is not written.
void convertRgbToWorld(WorkPixelFormat format, ORBIK::Image& rgb, const PF_LayerDef& world);
