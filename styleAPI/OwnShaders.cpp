/*
 * Compiles each own shader's text to SPIR-V once per process, behind that shader's mutex, and
 * builds ncnn pipelines from the cached words with a platform-chosen value for the single
 * specialization constant. The counter counts every compile attempt, failed ones included.
 */
#include "OwnShaders.h"

#include <atomic>

#include "gpu.h"
#include "option.h"
#include "pipeline.h"
#include "platform.h"
#include "shaders/stylePostproc.comp.h"
#include "shaders/stylePreproc.comp.h"
#include "shaders/yuvProc.comp.h"

namespace {

#ifdef _WIN32
constexpr int kBgrSpecialization = 1;
#else
constexpr int kBgrSpecialization = 0;
#endif

std::atomic<int> g_compileCount{0};

struct SpirvCache {
  SpirvCache(const char* shaderText, int shaderLength) : text(shaderText), length(shaderLength) {}
  const char* const text;
  const int length;
  ncnn::Mutex lock;
  std::vector<uint32_t> words;
};

// One cache a shader, created on first use.
SpirvCache& cacheFor(OwnShader shader) {
  switch (shader) {
    case OwnShader::Preproc: {
      // The -1 drops the terminating null that sizeof counts for a string array.
      static SpirvCache cache(stylePreproc_comp_data, sizeof(stylePreproc_comp_data) - 1);
      return cache;
    }
    case OwnShader::Postproc: {
      static SpirvCache cache(stylePostproc_comp_data, sizeof(stylePostproc_comp_data) - 1);
      return cache;
    }
    // Yuv leaves the switch for the cache below it, which also serves any value outside the enum.
    case OwnShader::Yuv:
      break;
  }
  static SpirvCache cache(yuvProc_comp_data, sizeof(yuvProc_comp_data) - 1);
  return cache;
}

}  // namespace

std::vector<uint32_t> ownShaderSpirv(OwnShader shader, const ncnn::Option& opt) {
  SpirvCache& cache = cacheFor(shader);
  ncnn::MutexLockGuard guard(cache.lock);
  // Empty words mean either not yet compiled or failed last time, so a failure is retried on the
  // next call and any partial output is discarded.
  if (cache.words.empty()) {
    ++g_compileCount;
    if (ncnn::compile_spirv_module(cache.text, cache.length, opt, cache.words) != 0)
      cache.words.clear();
  }
  // Returned by value, so the caller holds its own words after the lock is released.
  return cache.words;
}

int ownShaderCompileCount() { return g_compileCount.load(); }

ncnn::Pipeline* createOwnPipeline(const ncnn::VulkanDevice* vkdev, OwnShader shader,
                                  const ncnn::Option& opt) {
  const std::vector<uint32_t> spirv = ownShaderSpirv(shader, opt);
  std::vector<ncnn::vk_specialization_type> specializations(1);
  specializations[0].i = kBgrSpecialization;

  ncnn::Pipeline* pipeline = new ncnn::Pipeline(vkdev);
  pipeline->set_optimal_local_size_xyz(32, 32, 1);
  // Without SPIR-V the pipeline is returned uncreated, which pipelineCreated reports as false.
  if (!spirv.empty())
    pipeline->create(spirv.data(), spirv.size() * sizeof(uint32_t), specializations);
  return pipeline;
}

bool pipelineCreated(const ncnn::Pipeline* pipeline) { return pipeline && pipeline->pipeline(); }
