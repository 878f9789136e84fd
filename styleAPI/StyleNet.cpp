/*
 * Builds the engine by choosing a GPU, sizing content from that GPU's memory figure, and creating
 * five networks configured alike. Destruction frees the own pipelines, the four Interp layers and
 * the networks before the GPU instance. When no GPU qualifies, the constructor returns early with
 * gpuIndex -1 and no networks, and the destructor then does nothing.
 */
#include "StyleNet.h"

#include <cstdio>
#include <exception>

#include "EngineLayers.h"
#include "GpuChoice.h"
#include "gpu.h"
#include "layer.h"
#include "net.h"
#include "option.h"
#include "pipeline.h"

namespace {

GpuFacts probeGpu(int index) {
  GpuFacts facts;
  facts.index = index;
  facts.figure = gpuHeapFigure(index);
#ifdef _WIN32
  // Type is filled in only on Windows, the one build whose rule filters on it; elsewhere it stays
  // -1.
  if (index >= 0 && index < ncnn::get_gpu_count()) facts.type = ncnn::get_gpu_info(index).type();
#endif
  return facts;
}

}  // namespace

StyleNet::StyleNet() {
  ncnn::create_gpu_instance();

  const int chosen = chooseGpu(ncnn::get_gpu_count(), ncnn::get_default_gpu_index(),
                               kBuildGpuRule, probeGpu);
  if (chosen < 0) {
    gpuIndex = -1;
    return;
  }
  gpuIndex = chosen;
  heapBudget = gpuHeapFigure(gpuIndex);
  contentHeight = contentEdgeForFigure(heapBudget);
  contentWidth = contentHeight;

  vkdev = ncnn::get_gpu_device(gpuIndex);

  cartoonNet = new ncnn::Net;
  vggNet = new ncnn::Net;
  decNet = new ncnn::Net;
  mtxNet = new ncnn::Net;
  mtxTmNet = new ncnn::Net;

  ncnn::Net* const nets[] = {cartoonNet, vggNet, decNet, mtxNet, mtxTmNet};
  // Without a device the networks get none, and ConfigureOption then turns Vulkan compute off for
  // them.
  if (vkdev)
    for (ncnn::Net* net : nets) net->set_vulkan_device(gpuIndex);
  for (ncnn::Net* net : nets) {
    net->opt = ncnn::Option();
    ConfigureOption(net->opt);
  }
}

StyleNet::~StyleNet() {
  if (gpuIndex < 0) return;
  try {
    delete preprocPipeline;
    delete postprocPipeline;
    delete yuvPipeline;
    preprocPipeline = postprocPipeline = yuvPipeline = nullptr;

    // The Interp layers are released with the encoder's option, the one that also serves the
    // engine's own GPU objects, or with a default option when the encoder is gone.
    const ncnn::Option opt = vggNet ? vggNet->opt : ncnn::Option();
    releaseInterpLayer(interpContent, opt);
    releaseInterpLayer(interpStyle, opt);
    releaseInterpLayer(interpDown, opt);
    releaseInterpLayer(interpUp, opt);

    // The networks are cleared before destroy_gpu_instance so that their GPU resources are freed
    // while the device still exists.
    ClearNet();
    ncnn::destroy_gpu_instance();
  } catch (...) {
  }
}

bool StyleNet::deviceLost() const { return vkdev && vkdev->is_lost(); }

int StyleNet::GetGpuHeapSize(int gpu) { return gpuHeapFigure(gpu); }

void StyleNet::ConfigureOption(ncnn::Option& opt) {
  opt.num_threads = 8;
  opt.use_vulkan_compute = vkdev != nullptr;
  opt.use_fp16_packed = false;
  opt.use_fp16_storage = false;
  opt.use_fp16_arithmetic = false;
  opt.use_int8_inference = false;
  opt.use_int8_storage = false;
  opt.use_int8_arithmetic = false;
  // The engine runs with subgroup operations off; this ncnn's default is on.
  opt.use_subgroup_ops = false;
}

void StyleNet::ClearNet() {
  ncnn::Net** const nets[] = {&cartoonNet, &vggNet, &mtxNet, &mtxTmNet, &decNet};
  // If any clear throws, no network is deleted and every pointer stays set.
  try {
    for (ncnn::Net** net : nets)
      if (*net) (*net)->clear();
  } catch (const std::exception& e) {
    std::printf("ClearNet exception: %s\n", e.what());
    return;
  }
  for (ncnn::Net** net : nets) {
    delete *net;
    *net = nullptr;
  }
}
