// The render commands: plain render, smart pre-render and smart render.
#pragma once

#include "tavelo_host/EffectTypes.h"

PF_Err RenderCommand(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                     PF_LayerDef* output, void* extra);
