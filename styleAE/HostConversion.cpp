/*
 * Converts between host worlds and float RGB images. The world's pixels are wrapped in a
 * non-owning four-channel view, and a FormatConversion specialisation is chosen at run time:
 * withFormatTag turns the WorkPixelFormat value into a tag type, and the generic lambda
 * instantiates the conversion for that tag. An unknown layout reaches no conversion, so the target
 * image keeps whatever it held.
 */
#include "HostConversion.h"

#include "FormatConversion.h"

namespace {

// Calls fn with the pixel-format tag of a known layout; nothing for WPF_Unknown.
template <class Fn>
void withFormatTag(WorkPixelFormat format, Fn&& fn) {
  switch (format) {
    case WPF_ARGB8U: fn(FF_ARGB8U{}); break;
    case WPF_ARGB16U: fn(FF_ARGB16U{}); break;
    case WPF_ARGBFloat: fn(FF_ARGBFloat{}); break;
    case WPF_BGRA8U: fn(FF_BGRA8U{}); break;
    case WPF_BGRA16U: fn(FF_BGRA16U{}); break;
    case WPF_BGRAFloat: fn(FF_BGRAFloat{}); break;
    default: break;
  }
}

}  // namespace

ORBIK::DEPTH depthOf(WorkPixelFormat format) {
  switch (format) {
    case WPF_ARGB16U:
    case WPF_BGRA16U: return ORBIK::DEPTH_16U;
    case WPF_ARGBFloat:
    case WPF_BGRAFloat: return ORBIK::DEPTH_32F;
    default: return ORBIK::DEPTH_8U;
  }
}

ORBIK::Image worldView(const PF_LayerDef& world, WorkPixelFormat format) {
  ORBIK::Image view;
  // The view borrows the host's buffer, so it must not be used after the world's pixels are gone.
  view.owns = false;
  view.width = world.width;
  view.height = world.height;
  view.channels = 4;
  view.depth = depthOf(format);
  view.data = world.data;
  return view;
}

void convertWorldToRgb(WorkPixelFormat format, const PF_LayerDef& world, ORBIK::Image& rgb) {
  ORBIK::Image view = worldView(world, format);
  // decltype(tag) supplies the source layout type; FF_RGBFloat is always the target here, and the
  // source in the reverse function.
  withFormatTag(format, [&](auto tag) {
    FormatConversion<decltype(tag), FF_RGBFloat> conversion(view, rgb, world.rowbytes, -1);
    conversion.ApplyConversion();
  });
}

void convertRgbToWorld(WorkPixelFormat format, ORBIK::Image& rgb, const PF_LayerDef& world) {
  ORBIK::Image view = worldView(world, format);
  withFormatTag(format, [&](auto tag) {
    FormatConversion<FF_RGBFloat, decltype(tag)> conversion(rgb, view, -1, world.rowbytes);
    conversion.ApplyConversion();
  });
}
