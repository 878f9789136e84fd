#include "AeParams.h"

#include <cstring>
#include <memory>

#include "tavelo_host/SuiteHandler.h"

// Built at load in this order.
static const UiControlInfo s_ParamStyleMode("StyleMode", "Style Mode", "Style Mode");
static const std::string s_StyleModeStr = "Cartoon |Style Transfer";
static const UiControlInfo s_ParamShowOverlay("Show Overlay", "Style Image Overlay", "Show Style Overlay");
static const UiControlInfo s_ParamCartoonStrength("CartoonStrength", "Cartoon Strength", "Cartoon Strength");
static constexpr SliderRange s_CartoonStrengthValues = {0, 100, 50, 0, 100};
static const UiControlInfo s_ParamStyleScale("StyleScale", "Style Scale", "Style Scale");
static constexpr SliderRange s_StyleScaleValues = {0, 100, 0, 0, 100};
static const UiControlInfo s_ParamStyleLight("StyleLight", "Style Light", "Style Light");
static constexpr SliderRange s_StyleLightValues = {0, 100, 50, 0, 100};
static const UiControlInfo s_ParamContrast("Contrast", "Contrast", "Contrast Amount");
static constexpr SliderRange s_ContrastValues = {0, 100, 0, 0, 100};
static const UiControlInfo s_ParamLuma("Luma", "Luma Blend", "Luma Ratio");
static constexpr SliderRange s_LumaValues = {0, 100, 0, 0, 100};
static const UiControlInfo s_ParamChroma("Chroma", "Chroma Blend", "Chroma Ratio");
static constexpr SliderRange s_ChromaValues = {0, 100, 0, 0, 100};

static constexpr const char* kStyleImageName = "Style Image";
static constexpr float kSliderCurveTolerance = 0.05f;

namespace {

// Clears the record and sets what every parameter has: type, name and id.
void beginParam(const PF_InData* in_data, PF_ParamDef& def, PF_ParamType type, const char* name,
                PF_ParamIndex index) {
  std::memset(&def, 0, sizeof def);
  def.param_type = type;
  in_data->utils->ansi.strcpy(def.name, name);
  def.uu.id = index;
}

PF_Err addParam(const PF_InData* in_data, PF_ParamDef& def) {
  return in_data->inter.add_param(in_data->effect_ref, -1, &def);
}

void addFloatSlider(const PF_InData* in_data, PF_ParamDef& def, PF_ParamIndex index,
                    const UiControlInfo& info, const SliderRange& range) {
  beginParam(in_data, def, PF_Param_FLOAT_SLIDER, info.displayName.c_str(), index);
  PF_FloatSliderDef& fs = def.u.fs_d;
  fs.valid_min = range.validMin;
  fs.valid_max = range.validMax;
  fs.slider_min = range.sliderMin;
  fs.slider_max = range.sliderMax;
  fs.value = range.defaultValue;
  fs.dephault = range.defaultValue;
  fs.precision = 1;
  fs.display_flags = PF_ValueDisplayFlag_NONE;
  fs.fs_flags = 0;
  fs.curve_tolerance = kSliderCurveTolerance;
  addParam(in_data, def);
}

// The parameters that the visibility update touches, in the order it touches them.
constexpr PF_ParamIndex kToggledParams[] = {PARAM_CARTOON_STRENGTH, PARAM_STYLE_IMAGE,
                                            PARAM_STYLE_LIGHT, PARAM_SHOW_OVERLAY};

// Whether a toggled parameter is hidden in the given mode.
bool isHidden(PF_ParamIndex index, bool isCartoon) {
  return index == PARAM_CARTOON_STRENGTH ? !isCartoon : isCartoon;
}

PF_Err updatePremiere(const PF_InData* in_data, AEGP_SuiteHandler& suites,
                      PF_ParamDef (&defs)[PARAM_COUNT], bool isCartoon) {
  for (PF_ParamIndex index : kToggledParams) {
    if (isHidden(index, isCartoon))
      defs[index].ui_flags |= PF_PUI_INVISIBLE;
    else
      defs[index].ui_flags &= ~A_long(PF_PUI_INVISIBLE);
  }
  const PF_ParamUtilsSuite3* paramUtils = suites.get<PF_ParamUtilsSuite3>();
  for (PF_ParamIndex index : kToggledParams) {
    if (PF_Err err = paramUtils->PF_UpdateParamUI(in_data->effect_ref, index, &defs[index]))
      return err;
  }
  return PF_Err_NONE;
}

PF_Err updateAfterEffects(const PF_InData* in_data, AEGP_SuiteHandler& suites, bool isCartoon) {
  // All four suites first: a missing one ends the update before any reference is taken.
  const AEGP_PFInterfaceSuite1* pfInterface = suites.get<AEGP_PFInterfaceSuite1>();
  const AEGP_StreamSuite7* streamSuite = suites.get<AEGP_StreamSuite7>();
  const AEGP_DynamicStreamSuite2* dynamicStream = suites.get<AEGP_DynamicStreamSuite2>();
  const AEGP_EffectSuite2* effectSuite = suites.get<AEGP_EffectSuite2>();

  constexpr int kCount = sizeof kToggledParams / sizeof kToggledParams[0];
  AEGP_EffectRefH effectH = nullptr;
  AEGP_StreamRefH streams[kCount] = {};

  PF_Err err = pfInterface->AEGP_GetNewEffectForEffect(0, in_data->effect_ref, &effectH);
  for (int k = 0; k < kCount && !err; ++k)
    err = streamSuite->AEGP_GetNewEffectStreamByIndex(0, effectH, kToggledParams[k], &streams[k]);
  for (int k = 0; k < kCount && !err; ++k)
    err = dynamicStream->AEGP_SetDynamicStreamFlag(streams[k], AEGP_DynStreamFlag_HIDDEN, false,
                                                   isHidden(kToggledParams[k], isCartoon));

  // Every reference obtained is given back, also after an error; the first error is the result.
  if (effectH) {
    const PF_Err disposeErr = effectSuite->AEGP_DisposeEffect(effectH);
    if (!err) err = disposeErr;
  }
  for (AEGP_StreamRefH stream : streams) {
    if (!stream) continue;
    const PF_Err disposeErr = streamSuite->AEGP_DisposeStream(stream);
    if (!err) err = disposeErr;
  }
  return err;
}

}  // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data) {
  PF_ParamDef def;

  beginParam(in_data, def, PF_Param_POPUP, s_ParamStyleMode.displayName.c_str(), PARAM_STYLE_MODE);
  // The host copies the choices during the call.
  const std::unique_ptr<char[]> choices(new char[s_StyleModeStr.size() + 1]);
  std::memcpy(choices.get(), s_StyleModeStr.c_str(), s_StyleModeStr.size() + 1);
  def.u.pd.value = kStyleModeCartoon;
  def.u.pd.num_choices = 2;
  def.u.pd.dephault = kStyleModeCartoon;
  def.u.pd.namesptr = choices.get();
  addParam(in_data, def);

  addFloatSlider(in_data, def, PARAM_CARTOON_STRENGTH, s_ParamCartoonStrength, s_CartoonStrengthValues);

  beginParam(in_data, def, PF_Param_LAYER, kStyleImageName, PARAM_STYLE_IMAGE);
  def.u.ld.dephault = PF_LayerDefault_NONE;
  if (PF_Err err = addParam(in_data, def)) return err;

  beginParam(in_data, def, PF_Param_CHECKBOX, s_ParamShowOverlay.identifier.c_str(), PARAM_SHOW_OVERLAY);
  def.u.bd.nameptr = s_ParamShowOverlay.displayName.c_str();
  def.u.bd.value = 0;
  def.u.bd.dephault = 0;
  addParam(in_data, def);

  addFloatSlider(in_data, def, PARAM_STYLE_SCALE, s_ParamStyleScale, s_StyleScaleValues);
  addFloatSlider(in_data, def, PARAM_STYLE_LIGHT, s_ParamStyleLight, s_StyleLightValues);
  addFloatSlider(in_data, def, PARAM_CONTRAST, s_ParamContrast, s_ContrastValues);
  addFloatSlider(in_data, def, PARAM_LUMA, s_ParamLuma, s_LumaValues);
  addFloatSlider(in_data, def, PARAM_CHROMA, s_ParamChroma, s_ChromaValues);

  out_data->num_params = PARAM_COUNT;
  return PF_Err_NONE;
}

PF_Err UpdateParamsUI(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[]) {
  if (!params) return PF_Err_BAD_CALLBACK_PARAM;
  for (int i = 0; i < PARAM_COUNT; ++i)
    if (!params[i]) return PF_Err_BAD_CALLBACK_PARAM;

  const bool isCartoon = params[PARAM_STYLE_MODE]->u.pd.value == kStyleModeCartoon;
  PF_ParamDef defs[PARAM_COUNT];
  for (int i = 0; i < PARAM_COUNT; ++i) defs[i] = *params[i];

  AEGP_SuiteHandler suites(in_data->pica_basicP);
  const PF_Err err = in_data->appl_id == kPremiereApplId
                         ? updatePremiere(in_data, suites, defs, isCartoon)
                         : updateAfterEffects(in_data, suites, isCartoon);
  out_data->out_flags |= PF_OutFlag_REFRESH_UI | PF_OutFlag_FORCE_RERENDER;
  return err;
}
