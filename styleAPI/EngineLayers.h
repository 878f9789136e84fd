// Helpers the engine's operations share for the GPU objects they own.
#pragma once

#include <vector>

#include "TileGeometry.h"

namespace ncnn {
class Layer;
class Option;
union vk_constant_type;
}  // namespace ncnn

// Memory figure in MB of the ncnn device with the index; 0 when there is none.
int gpuHeapFigure(int gpu);

// Releases an Interp layer the engine created (destroy_pipeline with the option
// it was created with, then delete) and sets the pointer to null.
void releaseInterpLayer(ncnn::Layer*& layer, const ncnn::Option& opt);

// Push-constant values in the form the command recorder takes.
std::vector<ncnn::vk_constant_type> toConstants(const std::vector<PushValue>& values);
