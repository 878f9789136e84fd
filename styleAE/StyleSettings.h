// From the host's parameter values to the frame's StyleParam, and from StyleParam to the style
// engine's settings. All rules are pure functions.
#pragma once

#include "RenderTypes.h"
#include "tavelo_host/EffectTypes.h"

// A slider value (0..100) scaled to 0..1: value times 0.01f in double precision, rounded to float.
float sliderUnit(PF_FpLong value);

// The StyleParam of the host's parameter array (entries 1, 2 and 4 to 9 are read).
StyleParam styleParamFromParams(PF_ParamDef* const params[]);

// What the bridge writes into the engine before each run.
struct EngineSettings {
  bool isCartoon;
  int overlap;
  float scaleFactor;
  float lumaWeight;
  float chromaWeight;
  float gain;
};

// Cartoon gain of strength s: 1 / 2s above 0.5, else (1 - (2s)^0.3) * 10 + 1 (11 at 0, 1 at 0.5).
float cartoonGain(float strength);
// Style Transfer gain of light t: 1 / 2t above 0.5, else 1 - sqrt(2t) + 1 (2 at 0, 1 at 0.5).
float styleTransferGain(float light);
// exp2(-2 x scale): 1 at 0, 0.5 at 0.5, 0.25 at 1.
float scaleFactorOf(float styleScale);

EngineSettings engineSettingsFor(const StyleParam& param);
