#include "RenderProper.h"

#include "AeGlobals.h"
#include "AeParams.h"
#include "EngineBridge.h"
#include "HostConversion.h"
#include "PixelFormatMap.h"
#include "RenderGate.h"
#include "StyleSettings.h"
#include "tavelo_host/SuiteHandler.h"

namespace {

// Result of a frame whose frame or style layout is not one of the six.
constexpr PF_Err kUnknownFormat = PF_Err_UNRECOGNIZED_PARAM_TYPE;

struct FrameFormats {
  WorkPixelFormat work;
  WorkPixelFormat style;
};

void reportMessage(const PF_InData* in_data, PF_OutData* out_data, const char* message) {
  if (!out_data) return;
  out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
  in_data->utils->ansi.sprintf(out_data->return_msg, "%s", message);
}

// Premiere Pro: the output world's format decides the work format; the style world's is asked
// for on its own. Throws 13 when the suite cannot be acquired.
FrameFormats premiereFormats(PF_InData* in_data, PF_OutData* out_data, PF_LayerDef* style, PF_LayerDef* output,
                             WorkPixelFormat styleFormat) {
  ScopedSuite<PF_PixelFormatSuite1> suite(in_data, out_data);
  PrPixelFormat format = PrPixelFormat_BGRA_4444_8u;
  suite->GetPixelFormat(output, &format);
  const WorkPixelFormat work = getColorFormat(format);
  if (style && style->width > 0) {
    PrPixelFormat styleCode = PrPixelFormat_BGRA_4444_8u;
    suite->GetPixelFormat(style, &styleCode);
    styleFormat = getColorFormat(styleCode);
  }
  return {work, styleFormat};
}

// After Effects: the input world's format decides, and the style layer shares it. `err` receives
// the suite's result, or 516 when "PF World Suite" cannot be had.
FrameFormats afterEffectsFormats(PF_InData* in_data, PF_OutData* out_data, PF_LayerDef* input, PF_Err& err) {
  PF_PixelFormat format = PF_PixelFormat_INVALID;
  ScopedSuite<PF_WorldSuite2> suite(in_data, out_data, SuiteFailure::ReturnNull);
  if (!suite.get()) {
    reportMessage(in_data, out_data, "Couldn't load suite.");
    err = PF_Err_BAD_CALLBACK_PARAM;
  } else {
    err = suite->PF_GetPixelFormat(input, &format);
  }
  const WorkPixelFormat work = getColorFormat(static_cast<int>(format));
  return {work, work};
}

}  // namespace

PF_Err RenderProper(PF_InData* in_data, PF_LayerDef* input, PF_LayerDef* style, PF_OutData* out_data,
                    PF_LayerDef* output, PF_ParamDef* params[]) {
  if (!input || !output) return PF_Err_NONE;
  std::lock_guard<std::mutex> lock(g_ScopeMutex);

  const bool isCartoon = params[PARAM_STYLE_MODE]->u.pd.value == kStyleModeCartoon;
  const A_long styleWidth = style ? style->width : 0;
  const A_long styleHeight = style ? style->height : 0;
  if (!framePassesGate(input->width, styleWidth, isCartoon)) return PF_COPY(in_data, input, output);

  const StyleParam param = styleParamFromParams(params);

  PF_Err err = PF_Err_NONE;
  const WorkPixelFormat cartoonStyleFormat = isCartoon ? WPF_ARGB8U : WPF_Unknown;
  const FrameFormats formats = in_data->appl_id == kPremiereApplId
                                   ? premiereFormats(in_data, out_data, style, output, cartoonStyleFormat)
                                   : afterEffectsFormats(in_data, out_data, input, err);

  ORBIK::Image styleImage(styleWidth, styleHeight, ORBIK::DEPTH_32F, 3);
  if (formats.style == WPF_Unknown) return kUnknownFormat;
  if (!isCartoon) convertWorldToRgb(formats.style, *style, styleImage);
  if (formats.work == WPF_Unknown) return kUnknownFormat;

  // This copy gives the output its alpha channel; nothing later writes alpha.
  if (err == PF_Err_NONE) err = PF_COPY(in_data, input, output);

  ORBIK::Image inputImage(input->width, input->height, ORBIK::DEPTH_32F, 3);
  ORBIK::Image resultImage(output->width, output->height, ORBIK::DEPTH_32F, 3);
  convertWorldToRgb(formats.work, *input, inputImage);
  ApplyStyle(inputImage, styleImage, resultImage, param);
  convertRgbToWorld(formats.work, resultImage, *output);
  return err;
}
