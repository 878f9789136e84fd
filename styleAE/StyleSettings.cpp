/*
 * Turns host parameter values into a StyleParam, and a StyleParam into EngineSettings. Sliders
 * pass through sliderUnit, and the mode selects both the tile overlap and which gain curve
 * applies.
 */
#include "StyleSettings.h"

#include <cmath>

#include "AeParams.h"

// 0.01f is not exactly 0.01, so a value of 50 gives 0.49999998882 in double precision, which then
// rounds to 0.5f.
float sliderUnit(PF_FpLong value) { return static_cast<float>(value * static_cast<double>(0.01f)); }

StyleParam styleParamFromParams(PF_ParamDef* const params[]) {
  StyleParam p;
  p.isCartoon = params[PARAM_STYLE_MODE]->u.pd.value == kStyleModeCartoon;
  p.cartoonStrength = sliderUnit(params[PARAM_CARTOON_STRENGTH]->u.fs_d.value);
  p.showOverlay = params[PARAM_SHOW_OVERLAY]->u.bd.value != 0;
  p.styleScale = sliderUnit(params[PARAM_STYLE_SCALE]->u.fs_d.value);
  p.styleLight = sliderUnit(params[PARAM_STYLE_LIGHT]->u.fs_d.value);
  p.contrast = sliderUnit(params[PARAM_CONTRAST]->u.fs_d.value);
  p.luma = sliderUnit(params[PARAM_LUMA]->u.fs_d.value);
  p.chroma = sliderUnit(params[PARAM_CHROMA]->u.fs_d.value);
  return p;
}

float cartoonGain(float s) {
  // Both branches meet at 1 when s is 0.5. For example, s = 1 gives 0.5, and s = 0.25 gives (1 -
  // 0.5^0.3) * 10 + 1, about 2.88.
  if (s > 0.5f) return 1.0f / (s + s);
  return (1.0f - std::pow(s + s, 0.3f)) * 10.0f + 1.0f;
}

float styleTransferGain(float t) {
  if (t > 0.5f) return 1.0f / (t + t);
  return (1.0f - std::sqrt(t + t)) + 1.0f;
}

float scaleFactorOf(float styleScale) { return std::exp2(styleScale * -2.0f); }

EngineSettings engineSettingsFor(const StyleParam& param) {
  EngineSettings s;
  s.isCartoon = param.isCartoon;
  s.overlap = param.isCartoon ? 128 : 16;
  s.scaleFactor = scaleFactorOf(param.styleScale);
  // Luma is squared, so a slider at 50 gives a weight of 0.25; chroma stays linear.
  s.lumaWeight = param.luma * param.luma;
  s.chromaWeight = param.chroma;
  s.gain = param.isCartoon ? cartoonGain(param.cartoonStrength) : styleTransferGain(param.styleLight);
  return s;
}
