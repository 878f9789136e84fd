#include "AeParams.h"

#include <cstring>
#include <exception>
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

constexpr int kToggledCount = sizeof kToggledParams / sizeof kToggledParams[0];

// The references that the After Effects update obtains; each is given back exactly once.
struct AeReferences {
  AEGP_EffectRefH effect = nullptr;
  AEGP_StreamRefH streams[kToggledCount] = {};
  const AEGP_StreamSuite7* streamSuite = nullptr;  // held whenever a stream was obtained
};

// Disposes the effect, then the streams, each when it was obtained; the first error is the result.
// A missing "AEGP Effect Suite" still lets the streams go back before its error leaves.
PF_Err disposeReferences(AEGP_SuiteHandler& suites, AeReferences& refs) {
  PF_Err err = PF_Err_NONE;
  std::exception_ptr missingSuite;
  if (refs.effect) {
    try {
      err = suites.get<AEGP_EffectSuite2>()->AEGP_DisposeEffect(refs.effect);
    } catch (...) {
      missingSuite = std::current_exception();
    }
    refs.effect = nullptr;
  }
  for (AEGP_StreamRefH& stream : refs.streams) {
    if (!stream) continue;
    const PF_Err disposeErr = refs.streamSuite->AEGP_DisposeStream(stream);
    if (!err) err = disposeErr;
    stream = nullptr;
  }
  if (missingSuite) std::rethrow_exception(missingSuite);
  return err;
}

// Each suite is acquired at the step that first uses it, so a suite missing at a later step
// leaves the earlier steps done.
PF_Err updateAfterEffects(const PF_InData* in_data, AEGP_SuiteHandler& suites, bool isCartoon) {
  AeReferences refs;
  PF_Err err = PF_Err_NONE;
  try {
    err = suites.get<AEGP_PFInterfaceSuite1>()->AEGP_GetNewEffectForEffect(0, in_data->effect_ref, &refs.effect);
    if (!err) refs.streamSuite = suites.get<AEGP_StreamSuite7>();
    for (int k = 0; k < kToggledCount && !err; ++k)
      err = refs.streamSuite->AEGP_GetNewEffectStreamByIndex(0, refs.effect, kToggledParams[k], &refs.streams[k]);
    const AEGP_DynamicStreamSuite2* dynamicStream = err ? nullptr : suites.get<AEGP_DynamicStreamSuite2>();
    for (int k = 0; k < kToggledCount && !err; ++k)
      err = dynamicStream->AEGP_SetDynamicStreamFlag(refs.streams[k], AEGP_DynStreamFlag_HIDDEN, false,
                                                     isHidden(kToggledParams[k], isCartoon));
  } catch (...) {
    // A suite that cannot be had ends the update, but every reference obtained goes back first.
    disposeReferences(suites, refs);
    throw;
  }
  // Every reference obtained is given back, also after an error; the first error is the result.
  const PF_Err disposeErr = disposeReferences(suites, refs);
  return err ? err : disposeErr;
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
