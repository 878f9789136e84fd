// The engine's device with pooled allocators and the engine's option on them,
// for the layer benchmarks.
#pragma once

#include <memory>

#include "StyleNet.h"
#include "option.h"

struct EngineGpu {
  std::unique_ptr<StyleNet> engine;
  ncnn::Option opt;

  // False, with a message and nothing held, when the engine found no usable
  // device.
  bool create();
  void destroy();
};
