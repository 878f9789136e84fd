// Test support: an engine on the test machine's GPU with a pair of allocators,
// and planar float images moved between host vectors and the GPU.
#pragma once

#include <vector>

#include "StyleNet.h"
#include "allocator.h"
#include "command.h"
#include "gpu.h"
#include "mat.h"
#include "option.h"

// A planar image of 3 channels on the host, packed without channel padding.
struct Planar {
  int w = 0;
  int h = 0;
  std::vector<float> data;  // channel c, row y, column x at (c * h + y) * w + x

  Planar() = default;
  Planar(int width, int height) : w(width), h(height), data(static_cast<size_t>(width) * height * 3) {}
  float& at(int c, int y, int x) { return data[(static_cast<size_t>(c) * h + y) * w + x]; }
  float at(int c, int y, int x) const { return data[(static_cast<size_t>(c) * h + y) * w + x]; }
};

// Values that differ at every position and channel.
Planar patternImage(int w, int h, float seed);

class GpuSession {
 public:
  GpuSession();
  ~GpuSession();

  bool usable() const { return engine.gpuIndex >= 0 && engine.vkdev; }

  ncnn::VkMat upload(const Planar& image);
  Planar download(const ncnn::VkMat& mat);
  // Runs one dispatch of w x h and waits for it.
  void dispatch(const ncnn::Pipeline* pipeline, const std::vector<ncnn::VkMat>& bindings,
                const std::vector<ncnn::vk_constant_type>& constants, int w, int h);

  StyleNet engine;
  ncnn::VkAllocator* blobAllocator = nullptr;
  ncnn::VkAllocator* stagingAllocator = nullptr;
  ncnn::Option opt;
};
