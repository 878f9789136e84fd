// Records and callbacks of the two-phase smart render, and the rectangle union.
#pragma once

#include "tavelo_host/EffectTypes.h"

// Its right and bottom edges are exclusive: PF_IsEmptyLRect calls it empty once left >= right or
// top >= bottom.
struct PF_LRect {
  A_long left, top, right, bottom;
};

typedef A_long PF_Field;
typedef A_long PF_ChannelMask;

// The area a caller asks for, either from the effect's output or from a checked-out layer.
struct PF_RenderRequest {
  PF_LRect rect;
  PF_Field field;
  PF_ChannelMask channel_mask;
  PF_Boolean preserve_rgb_of_zero_alpha;
};

// Filled by checkout_layer with the area of the layer that the render will supply.
struct PF_CheckoutResult {
  PF_LRect result_rect;
  PF_LRect max_result_rect;
  A_long ref_width;
  A_long ref_height;
};

struct PF_PreRenderInput {
  PF_RenderRequest output_request;
  short bitdepth;
};

// Filled by the plug-in during smart pre-render; pre_render_data is passed through as an untyped
// pointer.
struct PF_PreRenderOutput {
  PF_LRect result_rect;
  PF_LRect max_result_rect;
  A_long flags;
  void* pre_render_data;
};

struct PF_PreRenderCallbacks {
  // checkout_id names this request so that checkout_layer_pixels can fetch the same pixels during
  // smart render.
  PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_id,
                           const PF_RenderRequest* req, A_long what_time, A_long time_step,
                           A_u_long time_scale, PF_CheckoutResult* result);
};

// The extra argument of the smart pre-render command.
struct PF_PreRenderExtra {
  PF_PreRenderInput* input;
  PF_PreRenderOutput* output;
  PF_PreRenderCallbacks* cb;
};

struct PF_SmartRenderCallbacks {
  PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_id,
                                  PF_EffectWorld** pixels);
  PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld** output);
};

struct PF_SmartRenderInput {
  A_long bitdepth;
};

// The extra argument of the smart render command.
struct PF_SmartRenderExtra {
  PF_SmartRenderInput* input;
  PF_SmartRenderCallbacks* cb;
};

// For example, {0, 0, 0, 10} has zero width and is empty.
inline bool PF_IsEmptyLRect(const PF_LRect& r) { return r.left >= r.right || r.top >= r.bottom; }

// Unites src into dst: an empty dst becomes src, an empty src leaves dst, otherwise dst becomes
// the smallest rectangle holding both.
inline void UnionLRect(const PF_LRect* src, PF_LRect* dst) {
  // An empty dst takes src as it is, even when src is empty too.
  if (PF_IsEmptyLRect(*dst)) {
    *dst = *src;
  } else if (!PF_IsEmptyLRect(*src)) {
    // Each edge is widened on its own: {0,0,10,10} united with {5,-2,20,4} gives {0,-2,20,10}.
    if (src->left < dst->left) dst->left = src->left;
    if (src->top < dst->top) dst->top = src->top;
    if (src->right > dst->right) dst->right = src->right;
    if (src->bottom > dst->bottom) dst->bottom = src->bottom;
  }
}
