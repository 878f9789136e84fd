/*
 * Maps the two hosts' pixel-format codes onto the shared WorkPixelFormat values and gives the
 * alpha position for each layout. setImgColor fills an RGBA float image through fillSamples.
 */
#include "PixelFormatMap.h"

#include "FrameFinish.h"

WorkPixelFormat getColorFormat(PrPixelFormat format) {
  switch (format) {
    case PrPixelFormat_ARGB_4444_8u: return WPF_ARGB8U;
    case PrPixelFormat_ARGB_4444_16u: return WPF_ARGB16U;
    case PrPixelFormat_ARGB_4444_32f: return WPF_ARGBFloat;
    case PrPixelFormat_BGRA_4444_8u: return WPF_BGRA8U;
    case PrPixelFormat_BGRA_4444_16u: return WPF_BGRA16U;
    case PrPixelFormat_BGRA_4444_32f: return WPF_BGRAFloat;
    default: return WPF_Unknown;
  }
}

WorkPixelFormat getColorFormat(int format) {
  // The int is cast to PF_PixelFormat and only four codes are mapped, so 16-bit and float BGRA are
  // never produced from this overload.
  switch (static_cast<PF_PixelFormat>(format)) {
    case PF_PixelFormat_ARGB32: return WPF_ARGB8U;
    case PF_PixelFormat_ARGB64: return WPF_ARGB16U;
    case PF_PixelFormat_ARGB128: return WPF_ARGBFloat;
    case PF_PixelFormat_BGRA32: return WPF_BGRA8U;
    default: return WPF_Unknown;
  }
}

int getAlphaChannelIdx(WorkPixelFormat format) {
  switch (format) {
    case WPF_ARGB8U:
    case WPF_ARGB16U:
    case WPF_ARGBFloat: return 0;
    case WPF_BGRA8U:
    case WPF_BGRA16U:
    case WPF_BGRAFloat: return 3;
    default: return -1;
  }
}

void setImgColor(ORBIK::Image image, float r, float g, float b) {
  // Four samples are written a pixel: an image of fewer channels is left alone.
  const float rgba[4] = {r, g, b, 1.0f};
  fillSamples(image, rgba, 4);
}
