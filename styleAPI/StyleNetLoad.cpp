/*
 * Loads the five ncnn networks of a StyleNet from `.param` and `.bin` pairs in a directory, or
 * calls loadParamModels when the directory is empty. It then creates the two resize layers and,
 * when a Vulkan device exists, the three own shader pipelines. Each network's result is kept as
 * one bit of loadedNetworks, indexed cartoon, vgg, mtx, mtxTm, dec. missingAfterLoad turns clear
 * bits and null layers or pipelines into one comma-separated list. Layers and pipelines are made
 * only while null, so a repeated load keeps those already built.
 */
#include <cstdio>
#include <string>

#include "EngineLayers.h"
#include "OwnShaders.h"
#include "StyleNet.h"
#include "layer.h"
#include "net.h"
#include "option.h"
#include "paramdict.h"

namespace {

// Room for one path plus its terminating null; a longer path is rejected rather than cut short.
constexpr size_t kPathCapacity = 256;

struct NetworkFiles {
  ncnn::Net* net;
  const char* stem;
};

bool formatPath(char (&buffer)[kPathCapacity], const std::string& dir, const char* stem,
                const char* ending) {
  // snprintf returns the length it would have written, so n >= kPathCapacity means the path was
  // cut and a negative n means it failed; e.g. a 250-character dir with "mtxTmR3" and "param"
  // needs 250+1+7+1+5 = 264 characters and gives false.
  const int n = std::snprintf(buffer, kPathCapacity, "%s/%s.%s", dir.c_str(), stem, ending);
  return n >= 0 && static_cast<size_t>(n) < kPathCapacity;
}

}  // namespace

int StyleNet::load(const std::string& dir) {
  // The pipelines are built with the vgg network's options.
  const ncnn::Option opt = vggNet->opt;
  // Cleared first so that bits from an earlier call are not reported after a reload.
  loadedNetworks = 0;

  if (!dir.empty()) {
    // The index of each entry is its bit in loadedNetworks and its position in missingAfterLoad's
    // name list, so the three orders must stay the same.
    const NetworkFiles networks[] = {{cartoonNet, "wbCartTemp"},
                                     {vggNet, "vggR3"},
                                     {mtxNet, "mtxR3"},
                                     {mtxTmNet, "mtxTmR3"},
                                     {decNet, "decR3"}};
    char paramPath[5][kPathCapacity];
    char modelPath[5][kPathCapacity];
    bool fits = true;
    // All ten paths are formatted before any file is opened, so an overlong directory loads no
    // network at all; && stops formatting at the first failure.
    for (int i = 0; i < 5; ++i)
      fits = fits && formatPath(paramPath[i], dir, networks[i].stem, "param") &&
             formatPath(modelPath[i], dir, networks[i].stem, "bin");
    if (!fits) {
      std::fprintf(stderr, "  model directory too long: %s\n", dir.c_str());
    } else {
      for (int i = 0; i < 5; ++i) {
        std::printf("  load model: %s\n", networks[i].stem);
        // Both loads are attempted; a network counts as loaded only when load_param and load_model
        // both return 0.
        const bool definition = networks[i].net->load_param(paramPath[i]) == 0;
        const bool weights = networks[i].net->load_model(modelPath[i]) == 0;
        noteNetworkLoad(i, definition && weights);
      }
    }
  } else {
    loadParamModels();
  }

  // ncnn Interp with resize type 1 (nearest), scaling any frame to the fixed content square the
  // networks take.
  if (!interpContent) interpContent = CreateInterpLayer(contentHeight, contentWidth, 1);
  if (!interpStyle) interpStyle = CreateInterpLayer(styleHeight, styleWidth, 1);

  // load returns 0 on every path; failures show up only through missingAfterLoad.
  if (!vkdev) return 0;

  if (!preprocPipeline) preprocPipeline = createOwnPipeline(vkdev, OwnShader::Preproc, opt);
  if (!postprocPipeline) postprocPipeline = createOwnPipeline(vkdev, OwnShader::Postproc, opt);
  if (!yuvPipeline) yuvPipeline = createOwnPipeline(vkdev, OwnShader::Yuv, opt);
  return 0;
}

void StyleNet::noteNetworkLoad(int index, bool loaded) {
  const unsigned bit = 1u << index;
  // Sets or clears one bit; e.g. index 2 with loaded false turns 0b11111 into 0b11011.
  loadedNetworks = loaded ? loadedNetworks | bit : loadedNetworks & ~bit;
}

std::string StyleNet::missingAfterLoad() const {
  const char* const networkNames[5] = {"wbCart", "vggR3", "mtxR3", "mtxTmR3", "decR3"};
  std::string missing;
  const auto add = [&missing](const std::string& part) {
    // The separator goes only between parts: "A", then "A, B".
    missing += (missing.empty() ? "" : ", ") + part;
  };
  for (int i = 0; i < 5; ++i)
    if (!(loadedNetworks & (1u << i))) add(std::string(networkNames[i]) + " network");
  if (!interpContent) add("content resize layer");
  if (!interpStyle) add("style resize layer");
  if (!pipelineCreated(preprocPipeline)) add("pre-processing pipeline");
  if (!pipelineCreated(postprocPipeline)) add("post-processing pipeline");
  if (!pipelineCreated(yuvPipeline)) add("blend pipeline");
  return missing;
}

ncnn::Layer* StyleNet::CreateInterpLayer(int outHeight, int outWidth, int resizeType) {
  // The layer gets this object's vkdev before create_pipeline needs it.
  ncnn::Layer* layer = ncnn::create_layer("Interp");
  if (!layer) return nullptr;
  layer->vkdev = vkdev;

  ncnn::ParamDict pd;
  // ncnn Interp parameters: 0 is the resize type, 3 the output height, 4 the output width.
  pd.set(0, resizeType);
  pd.set(3, outHeight);
  pd.set(4, outWidth);
  // On either failure the half-made layer is released and null returned, which missingAfterLoad
  // reports as a missing resize layer.
  if (layer->load_param(pd) != 0 || layer->create_pipeline(vggNet->opt) != 0) {
    std::fprintf(stderr, "CreateInterpLayer: no Interp layer of type %d to %d x %d\n", resizeType,
                 outWidth, outHeight);
    releaseInterpLayer(layer, vggNet->opt);
    return nullptr;
  }
  return layer;
}

ncnn::Layer* StyleNet::CreateProcScaleLayers(int downHeight, int downWidth, int upHeight,
                                             int upWidth) {
  // Any previous pair is released before new ones are made, so repeated calls do not keep old
  // layers.
  releaseInterpLayer(interpDown, vggNet->opt);
  releaseInterpLayer(interpUp, vggNet->opt);
  // Type 3 is ncnn's bicubic resize.
  interpDown = CreateInterpLayer(downHeight, downWidth, 3);
  interpUp = CreateInterpLayer(upHeight, upWidth, 3);
  // Only interpUp's result is returned; interpDown may be null on its own.
  return interpUp;
}
