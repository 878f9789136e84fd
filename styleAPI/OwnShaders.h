// The engine's own compute shaders: process-wide SPIR-V caches and the
// pipelines built from them.
#pragma once

#include <cstdint>
#include <vector>

namespace ncnn {
class Option;
class Pipeline;
class VulkanDevice;
}  // namespace ncnn

enum class OwnShader { Preproc, Postproc, Yuv };

// SPIR-V words of the shader. The first call of the process compiles the text
// under the shader's own lock; later calls return the cached words. Empty when
// the text does not compile (the next call tries again).
std::vector<uint32_t> ownShaderSpirv(OwnShader shader, const ncnn::Option& opt);

// Number of compilations of the own shaders this process has run.
int ownShaderCompileCount();

// A pipeline of the shader on the device: local size 32 x 32 x 1 reduced to the
// device's limits, one specialization value for `bgr`. The pipeline is returned
// even when the shader did not compile; it is then not created.
ncnn::Pipeline* createOwnPipeline(const ncnn::VulkanDevice* vkdev, OwnShader shader,
                                  const ncnn::Option& opt);

// Whether the pipeline exists and was created on its device.
bool pipelineCreated(const ncnn::Pipeline* pipeline);
