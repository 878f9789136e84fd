/*
 * Small helpers for the engine's GPU objects: reading a device's heap budget, tearing down Interp
 * layers the engine created, and converting push values into ncnn constants.
 */
#include "EngineLayers.h"

#include <cstring>

#include "command.h"
#include "gpu.h"
#include "layer.h"
#include "option.h"

int gpuHeapFigure(int gpu) {
  if (gpu < 0 || gpu >= ncnn::get_gpu_count()) return 0;
  const ncnn::VulkanDevice* device = ncnn::get_gpu_device(gpu);
  return device ? static_cast<int>(device->get_heap_budget()) : 0;
}

void releaseInterpLayer(ncnn::Layer*& layer, const ncnn::Option& opt) {
  if (!layer) return;
  layer->destroy_pipeline(opt);
  delete layer;
  layer = nullptr;
}

std::vector<ncnn::vk_constant_type> toConstants(const std::vector<PushValue>& values) {
  std::vector<ncnn::vk_constant_type> constants(values.size());
  // The byte copy needs the two sizes to be equal, which is checked at compile time; an empty list
  // skips memcpy.
  static_assert(sizeof(PushValue) == sizeof(ncnn::vk_constant_type), "4-byte constants");
  if (!values.empty()) std::memcpy(constants.data(), values.data(), values.size() * sizeof(PushValue));
  return constants;
}
