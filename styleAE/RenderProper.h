// The render of one frame: serialisation on g_ScopeMutex, the pass-through gate, pixel-format
// identification, conversion in, the engine bridge and conversion out.
#pragma once

#include "tavelo_host/EffectTypes.h"

// Renders input (with the style world, which may be null) into output with the parameter values
// of params[1..9]. Returns the host error code; the integer errors 13 (Premiere Pro without
// "PF Pixel Format Suite") and 516 (no basic suite) are thrown.
PF_Err RenderProper(PF_InData* in_data, PF_LayerDef* input, PF_LayerDef* style, PF_OutData* out_data,
                    PF_LayerDef* output, PF_ParamDef* params[]);
