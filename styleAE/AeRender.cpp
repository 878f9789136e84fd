/*
 * Dispatches the host's render commands to three paths that all end in RenderProper. The plain
 * render takes the input layer and parameter values from the host's array and checks out only the
 * style layer. The smart path checks out the input in pre-render under kInputCheckoutId. Smart
 * render then fetches those pixels and the output world and checks out every parameter itself.
 * Each path checks everything back in and reports a render error ahead of any check-in error.
 */
#include "AeRender.h"

#include "AeParams.h"
#include "ParamCheckout.h"
#include "RenderProper.h"
#include "tavelo_host/SmartRender.h"

namespace {

// Check-out id of the input layer, shared by the two smart-render phases.
constexpr A_long kInputCheckoutId = 0;

// One frame with the parameter values the host hands over; only the style layer is checked out.
PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output) {
  ParamCheckout checkout(in_data);
  if (PF_Err err = checkout.checkout(PARAM_STYLE_IMAGE)) return err;
  const PF_Err err = RenderProper(in_data, &params[PARAM_INPUT]->u.ld, &checkout.record(PARAM_STYLE_IMAGE).u.ld,
                                  out_data, output, params);
  const PF_Err checkinErr = checkout.checkinAll();
  return err != PF_Err_NONE ? err : checkinErr;
}

PF_Err SmartPreRender(PF_InData* in_data, PF_PreRenderExtra* extra) {
  PF_RenderRequest request = extra->input->output_request;
  // The request is a copy, so switching off preserve_rgb_of_zero_alpha affects only this checkout
  // and not the host's own request.
  request.preserve_rgb_of_zero_alpha = false;
  PF_CheckoutResult result = {};
  const PF_Err err =
      extra->cb->checkout_layer(in_data->effect_ref, PARAM_INPUT, kInputCheckoutId, &request, in_data->current_time,
                                in_data->time_step, in_data->time_scale, &result);
  if (err == PF_Err_NONE) {
    // Widens the output's result and maximum rects to cover the input's, so the output reaches at
    // least as far as the input.
    UnionLRect(&result.result_rect, &extra->output->result_rect);
    UnionLRect(&result.max_result_rect, &extra->output->max_result_rect);
  }
  return err;
}

PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra) {
  PF_EffectWorld* input = nullptr;
  PF_EffectWorld* output = nullptr;
  ParamCheckout checkout(in_data);
  PF_Err err = extra->cb->checkout_layer_pixels(in_data->effect_ref, kInputCheckoutId, &input);
  if (err == PF_Err_NONE) err = extra->cb->checkout_output(in_data->effect_ref, &output);
  // The loop stops at the first failed checkout, and checkinAll runs before the error returns.
  for (PF_ParamIndex i = PARAM_STYLE_MODE; i < PARAM_COUNT && err == PF_Err_NONE; ++i) err = checkout.checkout(i);
  if (err != PF_Err_NONE) {
    checkout.checkinAll();
    return err;
  }

  // Index 0 stays null because the input arrives as pixels, not as a parameter record.
  PF_ParamDef* params[PARAM_COUNT] = {};
  for (PF_ParamIndex i = PARAM_STYLE_MODE; i < PARAM_COUNT; ++i) params[i] = &checkout.record(i);
  err = RenderProper(in_data, input, &checkout.record(PARAM_STYLE_IMAGE).u.ld, out_data, output, params);
  const PF_Err checkinErr = checkout.checkinAll();
  return err != PF_Err_NONE ? err : checkinErr;
}

}  // namespace

PF_Err RenderCommand(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                     PF_LayerDef* output, void* extra) {
  switch (cmd) {
    case PF_Cmd_RENDER:
      return Render(in_data, out_data, params, output);
    case PF_Cmd_SMART_PRE_RENDER:
      return SmartPreRender(in_data, static_cast<PF_PreRenderExtra*>(extra));
    case PF_Cmd_SMART_RENDER:
      return SmartRender(in_data, out_data, static_cast<PF_SmartRenderExtra*>(extra));
    // Other commands are not render commands and succeed without doing anything.
    default:
      return PF_Err_NONE;
  }
}
