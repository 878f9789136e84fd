// Pure rules of the render path and the engine bridge: format mappings, the gate, slider and
// engine settings, and the steps around the engine's run.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AeParams.h"
#include "FrameFinish.h"
#include "PixelFormatMap.h"
#include "RenderGate.h"
#include "StyleSettings.h"
#include "fxLevels.h"

namespace {

// Premiere's own ARGB and BGRA codes at 8 bits, 16 bits and float each map to a work format; an
// After Effects code or zero maps to WPF_Unknown.
TEST(PixelFormatMap, PremiereCodes) {
  EXPECT_EQ(getColorFormat(PrPixelFormat_ARGB_4444_8u), WPF_ARGB8U);
  EXPECT_EQ(getColorFormat(PrPixelFormat_ARGB_4444_16u), WPF_ARGB16U);
  EXPECT_EQ(getColorFormat(PrPixelFormat_ARGB_4444_32f), WPF_ARGBFloat);
  EXPECT_EQ(getColorFormat(PrPixelFormat_BGRA_4444_8u), WPF_BGRA8U);
  EXPECT_EQ(getColorFormat(PrPixelFormat_BGRA_4444_16u), WPF_BGRA16U);
  EXPECT_EQ(getColorFormat(PrPixelFormat_BGRA_4444_32f), WPF_BGRAFloat);
  EXPECT_EQ(getColorFormat(PrPixelFormat(PF_PixelFormat_ARGB64)), WPF_Unknown);  // "ae16"
  EXPECT_EQ(getColorFormat(PrPixelFormat(0)), WPF_Unknown);
}

// After Effects' ARGB codes at all three depths and its 8-bit BGRA code map to work formats; its
// invalid code maps to WPF_Unknown.
TEST(PixelFormatMap, AfterEffectsCodes) {
  EXPECT_EQ(getColorFormat(int(PF_PixelFormat_ARGB32)), WPF_ARGB8U);
  EXPECT_EQ(getColorFormat(int(PF_PixelFormat_ARGB64)), WPF_ARGB16U);
  EXPECT_EQ(getColorFormat(int(PF_PixelFormat_ARGB128)), WPF_ARGBFloat);
  EXPECT_EQ(getColorFormat(int(PF_PixelFormat_BGRA32)), WPF_BGRA8U);
  EXPECT_EQ(getColorFormat(int(PF_PixelFormat_INVALID)), WPF_Unknown);
  // Premiere's 16-bit and float codes mean nothing to After Effects.
  EXPECT_EQ(getColorFormat(int(PrPixelFormat_BGRA_4444_16u)), WPF_Unknown);
  EXPECT_EQ(getColorFormat(int(PrPixelFormat_ARGB_4444_32f)), WPF_Unknown);
}

// Work formats 0 to 2 keep alpha first, 3 to 5 keep it last, and 6, 7 and -1 have no alpha
// position.
TEST(PixelFormatMap, AlphaPosition) {
  for (int f : {0, 1, 2}) EXPECT_EQ(getAlphaChannelIdx(WorkPixelFormat(f)), 0) << f;
  for (int f : {3, 4, 5}) EXPECT_EQ(getAlphaChannelIdx(WorkPixelFormat(f)), 3) << f;
  for (int f : {6, 7, -1}) EXPECT_EQ(getAlphaChannelIdx(WorkPixelFormat(f)), -1) << f;
}

// Each pixel of a four-channel float image gets the three given colours and an alpha of 1.
TEST(PixelFormatMap, SetImgColorFillsFourChannelFloatImagesOnly) {
  ORBIK::Image rgba(3, 2, ORBIK::DEPTH_32F, 4);
  setImgColor(rgba, 0.1f, 0.2f, 0.3f);
  const float* p = static_cast<const float*>(rgba.data);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(p[4 * i], 0.1f);
    EXPECT_EQ(p[4 * i + 1], 0.2f);
    EXPECT_EQ(p[4 * i + 2], 0.3f);
    EXPECT_EQ(p[4 * i + 3], 1.0f);
  }
  // Three channels: four samples a pixel would run past the buffer, so nothing is written.
  ORBIK::Image rgb(2, 2, ORBIK::DEPTH_32F, 3);
  std::fill_n(static_cast<float*>(rgb.data), 12, 7.0f);
  setImgColor(rgb, 0.1f, 0.2f, 0.3f);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(static_cast<const float*>(rgb.data)[i], 7.0f);
  // A zero-width image has no pixels, so the fill must return without touching memory.
  ORBIK::Image empty(0, 5, ORBIK::DEPTH_32F, 4);
  setImgColor(empty, 0.1f, 0.2f, 0.3f);  // writes nothing, must not fault
}

// The same gate as the host-level test, plus a large frame that passes in Style Transfer and
// negative widths, which are refused for input and style alike.
TEST(RenderGate, WidthsAndModes) {
  struct Case {
    A_long inputWidth, styleWidth;
    bool cartoon, processed;
  };
  const Case cases[] = {
      {255, 0, true, false},  {256, 0, true, true},   {256, 0, false, false}, {256, 1, true, false},
      {256, 31, true, false}, {256, 31, false, false}, {256, 32, true, true},  {256, 32, false, true},
      {4096, 4096, false, true}, {-256, 0, true, false}, {256, -32, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(framePassesGate(c.inputWidth, c.styleWidth, c.cartoon), c.processed)
        << c.inputWidth << " " << c.styleWidth << " " << c.cartoon;
}

// The slider's 0 to 100 becomes 0 to 1 as a float; 51 gives the float nearest 0.51, which widens
// to 0.5099999904632568 as a double.
TEST(StyleSettings, SliderUnit) {
  EXPECT_EQ(sliderUnit(0.0), 0.0f);
  EXPECT_EQ(sliderUnit(50.0), 0.5f);
  EXPECT_EQ(sliderUnit(100.0), 1.0f);
  EXPECT_EQ(double(sliderUnit(51.0)), 0.5099999904632568);
}

// Slot 0 stays null and every other slot points at its own zeroed definition, so only the values
// set here differ from zero.
TEST(StyleSettings, StyleParamFromHostParameters) {
  PF_ParamDef defs[PARAM_COUNT] = {};
  PF_ParamDef* params[PARAM_COUNT] = {};
  for (int i = 1; i < PARAM_COUNT; ++i) params[i] = &defs[i];
  defs[PARAM_STYLE_MODE].u.pd.value = 1;
  defs[PARAM_CARTOON_STRENGTH].u.fs_d.value = 51;
  // Any nonzero checkbox value, here 2, turns the overlay on.
  defs[PARAM_SHOW_OVERLAY].u.bd.value = 2;
  defs[PARAM_STYLE_SCALE].u.fs_d.value = 50;
  defs[PARAM_STYLE_LIGHT].u.fs_d.value = 25;
  defs[PARAM_CONTRAST].u.fs_d.value = 100;
  defs[PARAM_LUMA].u.fs_d.value = 10;
  defs[PARAM_CHROMA].u.fs_d.value = 1;
  StyleParam p = styleParamFromParams(params);
  EXPECT_TRUE(p.isCartoon);
  EXPECT_EQ(double(p.cartoonStrength), 0.5099999904632568);
  EXPECT_TRUE(p.showOverlay);
  EXPECT_EQ(p.styleScale, 0.5f);
  EXPECT_EQ(p.styleLight, 0.25f);
  EXPECT_EQ(p.contrast, 1.0f);
  EXPECT_EQ(p.luma, sliderUnit(10));
  EXPECT_EQ(p.chroma, sliderUnit(1));
  // Popup value 1 selects Cartoon and 2 does not.
  defs[PARAM_STYLE_MODE].u.pd.value = 2;
  defs[PARAM_SHOW_OVERLAY].u.bd.value = 0;
  p = styleParamFromParams(params);
  EXPECT_FALSE(p.isCartoon);
  EXPECT_FALSE(p.showOverlay);
}

TEST(StyleSettings, GainCurvesWorkedValues) {
  const float at[] = {0.0f, 0.01f, 0.25f, 0.5f, 0.51f, 0.75f, 1.0f};
  const double cartoon[] = {11, 7.907505, 2.877476, 1, 0.980392, 0.666667, 0.5};
  const double styled[] = {2, 1.858579, 1.292893, 1, 0.980392, 0.666667, 0.5};
  for (int i = 0; i < 7; ++i) {
    EXPECT_NEAR(cartoonGain(at[i]), cartoon[i], 5e-7) << at[i];
    EXPECT_NEAR(styleTransferGain(at[i]), styled[i], 5e-7) << at[i];
  }
  // The midpoint must give exactly 1, not just within tolerance, so a slider at 50 leaves the gain
  // neutral.
  EXPECT_EQ(cartoonGain(0.5f), 1.0f);
  EXPECT_EQ(styleTransferGain(0.5f), 1.0f);
}

// Cartoon uses an overlap of 128 and takes its gain from the cartoon strength (0 gives
// cartoonGain(0), 11); Style Transfer uses 16 and takes its gain from the style light (0 gives 2).
// The checked scale factors are 1 at 0, 0.5 at 0.5 and 0.25 at 1.
TEST(StyleSettings, EngineSettingsPerMode) {
  StyleParam p;
  p.isCartoon = true;
  p.cartoonStrength = sliderUnit(0);
  p.styleLight = sliderUnit(100);
  p.styleScale = sliderUnit(100);
  p.luma = sliderUnit(50);
  p.chroma = sliderUnit(50);
  EngineSettings s = engineSettingsFor(p);
  EXPECT_TRUE(s.isCartoon);
  EXPECT_EQ(s.overlap, 128);
  EXPECT_EQ(s.scaleFactor, 0.25f);
  EXPECT_EQ(s.lumaWeight, 0.25f);
  EXPECT_EQ(s.chromaWeight, 0.5f);
  EXPECT_EQ(s.gain, 11.0f);

  p.isCartoon = false;
  p.styleLight = sliderUnit(0);
  p.styleScale = sliderUnit(50);
  s = engineSettingsFor(p);
  EXPECT_FALSE(s.isCartoon);
  EXPECT_EQ(s.overlap, 16);
  EXPECT_EQ(s.scaleFactor, 0.5f);
  EXPECT_EQ(s.gain, 2.0f);
  EXPECT_EQ(scaleFactorOf(0.0f), 1.0f);
}

// A float RGB image whose pixel (x, y) holds (x, y, tag).
ORBIK::Image coordinateImage(int w, int h, float tag) {
  // Three float channels, so pixel (x, y) starts at sample (y * w + x) * 3.
  ORBIK::Image img(w, h, ORBIK::DEPTH_32F, 3);
  float* p = static_cast<float*>(img.data);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float* px = p + (size_t(y) * w + x) * 3;
      px[0] = float(x);
      px[1] = float(y);
      px[2] = tag;
    }
  return img;
}

// Assumes three channels, as every image built by coordinateImage has.
const float* pixel(const ORBIK::Image& img, int x, int y) {
  return static_cast<const float*>(img.data) + (size_t(y) * img.width + x) * 3;
}

// The rectangle of result pixels that show the style image (tag 2), with the style pixel each
// shows; fails when a pasted pixel is not the style pixel at the same offset from the corner.
struct Pasted {
  // Stay at -1 when no pixel carries the style tag.
  int firstX = -1, firstY = -1, lastX = -1, lastY = -1;
};
// Scans row by row, so the first tagged pixel is the top-left corner of the paste and the last is
// its bottom-right.
Pasted pastedRegion(const ORBIK::Image& result) {
  Pasted r;
  for (int y = 0; y < result.height; ++y)
    for (int x = 0; x < result.width; ++x) {
      if (pixel(result, x, y)[2] != 2.0f) continue;
      if (r.firstX < 0) {
        r.firstX = x;
        r.firstY = y;
      }
      EXPECT_EQ(pixel(result, x, y)[0], float(x - r.firstX));
      EXPECT_EQ(pixel(result, x, y)[1], float(y - r.firstY));
      r.lastX = x;
      r.lastY = y;
    }
  return r;
}

// The paste starts at half the input minus half the style, both halved as integers, and spans
// twice half the style; for example 400 by 300 with a 33 by 33 style gives 200 - 16 = 184 and 150
// - 16 = 134, 32 pixels each way.
TEST(FrameFinish, OverlayWorkedExamples) {
  struct Case {
    int inW, inH, sW, sH;
    int firstX, firstY, lastX, lastY;
  };
  const Case cases[] = {
      {1920, 1080, 256, 256, 832, 412, 1087, 667},
      {1919, 64, 300, 8, 809, 28, 1108, 35},
      // Larger than the frame: the style's top-left region covers the whole result.
      {300, 260, 1000, 900, 0, 0, 299, 259},
      // Odd sizes lose the last row and column.
      {400, 300, 33, 33, 184, 134, 215, 165},
  };
  for (const Case& c : cases) {
    ORBIK::Image input = coordinateImage(c.inW, c.inH, 0.0f);
    ORBIK::Image style = coordinateImage(c.sW, c.sH, 2.0f);
    ORBIK::Image result = coordinateImage(c.inW, c.inH, 1.0f);
    pasteStyleOverlay(input, style, result);
    const Pasted r = pastedRegion(result);
    EXPECT_EQ(r.firstX, c.firstX) << c.inW << "x" << c.inH;
    EXPECT_EQ(r.firstY, c.firstY) << c.inW << "x" << c.inH;
    EXPECT_EQ(r.lastX, c.lastX) << c.inW << "x" << c.inH;
    EXPECT_EQ(r.lastY, c.lastY) << c.inW << "x" << c.inH;
  }
}

// 400 by 400 input, 100 by 100 style: the paste starts at 200 - 50 = 150 and is cut off at the
// result's last column 219 and last row 209.
TEST(FrameFinish, OverlayCentredOnTheInputClippedToTheResult) {
  // Result smaller than the input: the centre is the input's, the paste stops at the result.
  ORBIK::Image input = coordinateImage(400, 400, 0.0f);
  ORBIK::Image style = coordinateImage(100, 100, 2.0f);
  ORBIK::Image result = coordinateImage(220, 210, 1.0f);
  pasteStyleOverlay(input, style, result);
  const Pasted r = pastedRegion(result);
  EXPECT_EQ(r.firstX, 150);
  EXPECT_EQ(r.firstY, 150);
  EXPECT_EQ(r.lastX, 219);
  EXPECT_EQ(r.lastY, 209);
  // An empty style image pastes nothing.
  ORBIK::Image none(0, 0, ORBIK::DEPTH_32F, 3);
  pasteStyleOverlay(input, none, result);
}

// A contrast of zero leaves the image untouched; any amount above zero gives exactly what
// simpleWhiteBalance produces in place with that amount.
TEST(FrameFinish, ContrastOnlyAboveZero) {
  ORBIK::Image img = coordinateImage(40, 30, 0.5f);
  float* p = static_cast<float*>(img.data);
  // Samples spread from 0.3 to 0.7, so the white balance at 0.01 is certain to change some of
  // them.
  for (int i = 0; i < 40 * 30 * 3; ++i) p[i] = 0.3f + 0.4f * float(i % 97) / 96.0f;
  const std::vector<float> before(p, p + 40 * 30 * 3);
  applyContrast(img, 0.0f);
  EXPECT_EQ(std::vector<float>(p, p + 40 * 30 * 3), before);

  ORBIK::Image expected = coordinateImage(40, 30, 0.0f);
  std::copy(before.begin(), before.end(), static_cast<float*>(expected.data));
  simpleWhiteBalance(expected, expected, 0.0f, 0.01f);
  applyContrast(img, 0.01f);
  const float* e = static_cast<const float*>(expected.data);
  EXPECT_EQ(std::vector<float>(p, p + 40 * 30 * 3), std::vector<float>(e, e + 40 * 30 * 3));
  EXPECT_NE(std::vector<float>(p, p + 40 * 30 * 3), before);
}

// The fallback constants are the 0.1, 0.5, 0.1 colour that frames show when no GPU is usable.
TEST(FrameFinish, FillRgb) {
  ORBIK::Image img(5, 3, ORBIK::DEPTH_32F, 3);
  fillRgb(img, kFallbackRed, kFallbackGreen, kFallbackBlue);
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(static_cast<const float*>(img.data)[3 * i], 0.1f);
    EXPECT_EQ(static_cast<const float*>(img.data)[3 * i + 1], 0.5f);
    EXPECT_EQ(static_cast<const float*>(img.data)[3 * i + 2], 0.1f);
  }
  // A zero-width image must be filled without touching memory.
  ORBIK::Image empty(0, 3, ORBIK::DEPTH_32F, 3);
  fillRgb(empty, 1, 1, 1);
}

}  // namespace
