// The bridge from a frame to the style engine: the one engine object, created with the first
// frame and kept, its settings from the sliders, contrast and overlay.
#pragma once

#include "RenderTypes.h"
#include "fxImage.h"

// Stylises `input` into `result` (float RGB, sized like the output) with the engine held by
// StyleNetPtr, which it creates on first use. Without a suitable GPU it prints
// "   GPU is not suitable for Tavelo." and paints the result in the fallback colour. An engine
// whose load left out part of what frames use, or whose device is lost while it loads or runs,
// is not kept: the result shows the input, with contrast and overlay, and the next frame loads
// a new engine on a new device.
// Runs under g_ScopeMutex.
void ApplyStyle(const ORBIK::Image& input, const ORBIK::Image& style, ORBIK::Image& result, StyleParam param);
