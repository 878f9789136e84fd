// The effect's nine parameters: their texts and ranges, their registration with the host, and
// their visibility by mode.
#pragma once

#include <string>

#include "tavelo_host/EffectTypes.h"

// Indices (and ids) of the parameters; 0 is the host's input layer.
enum TaveloParamIndex : PF_ParamIndex {
  PARAM_INPUT = 0,
  PARAM_STYLE_MODE = 1,
  PARAM_CARTOON_STRENGTH = 2,
  PARAM_STYLE_IMAGE = 3,
  PARAM_SHOW_OVERLAY = 4,
  PARAM_STYLE_SCALE = 5,
  PARAM_STYLE_LIGHT = 6,
  PARAM_CONTRAST = 7,
  PARAM_LUMA = 8,
  PARAM_CHROMA = 9,
  PARAM_COUNT = 10,
};

// Popup value of the Cartoon mode; any other value is Style Transfer.
constexpr A_long kStyleModeCartoon = 1;

// Texts of one parameter.
class UiControlInfo {
 public:
  UiControlInfo(const char* identifier, const char* displayName, const char* caption)
      : identifier(identifier), displayName(displayName), caption(caption) {}

  std::string identifier;   // name without blanks; the checkbox's parameter name
  std::string displayName;  // name shown; the checkbox's label
  std::string caption;      // longer title
};

struct SliderRange {
  float validMin;
  float validMax;
  float defaultValue;
  float sliderMin;
  float sliderMax;
};

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data);
PF_Err UpdateParamsUI(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[]);
