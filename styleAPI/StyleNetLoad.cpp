#include <cstdio>
#include <string>
#include <vector>

#include "EngineLayers.h"
#include "OwnShaders.h"
#include "StyleNet.h"
#include "datareader.h"
#include "layer.h"
#include "net.h"
#include "option.h"
#include "paramdict.h"
#include "networks/EmbeddedNetworks.h"

namespace {

constexpr size_t kPathCapacity = 256;

struct NetworkFiles {
  ncnn::Net* net;
  const char* stem;
};

// Reads from memory and never hands out references into it, so every array a
// layer keeps is its own copy and the source may be freed after loading.
class CopyingMemoryReader : public ncnn::DataReaderFromMemory {
 public:
  CopyingMemoryReader(const unsigned char*& mem, size_t size)
      : ncnn::DataReaderFromMemory(mem, size) {}
  size_t reference(size_t /*size*/, const void** /*buf*/) const override { return 0; }
};

bool formatPath(char (&buffer)[kPathCapacity], const std::string& dir, const char* stem,
                const char* ending) {
  const int n = std::snprintf(buffer, kPathCapacity, "%s/%s.%s", dir.c_str(), stem, ending);
  return n >= 0 && static_cast<size_t>(n) < kPathCapacity;
}

}  // namespace

int StyleNet::load(const std::string& dir) {
  const ncnn::Option opt = vggNet->opt;

  if (!dir.empty()) {
    const NetworkFiles networks[] = {{cartoonNet, "wbCartTemp"},
                                     {vggNet, "vggR3"},
                                     {mtxNet, "mtxR3"},
                                     {mtxTmNet, "mtxTmR3"},
                                     {decNet, "decR3"}};
    char paramPath[5][kPathCapacity];
    char modelPath[5][kPathCapacity];
    bool fits = true;
    for (int i = 0; i < 5; ++i)
      fits = fits && formatPath(paramPath[i], dir, networks[i].stem, "param") &&
             formatPath(modelPath[i], dir, networks[i].stem, "bin");
    if (!fits) {
      std::fprintf(stderr, "  model directory too long: %s\n", dir.c_str());
    } else {
      for (int i = 0; i < 5; ++i) {
        std::printf("  load model: %s\n", networks[i].stem);
        networks[i].net->load_param(paramPath[i]);
        networks[i].net->load_model(modelPath[i]);
      }
    }
  } else {
    loadParamModels();
  }

  if (!interpContent) interpContent = CreateInterpLayer(contentHeight, contentWidth, 1);
  if (!interpStyle) interpStyle = CreateInterpLayer(styleHeight, styleWidth, 1);

  if (!vkdev) return 0;

  if (!preprocPipeline) preprocPipeline = createOwnPipeline(vkdev, OwnShader::Preproc, opt);
  if (!postprocPipeline) postprocPipeline = createOwnPipeline(vkdev, OwnShader::Postproc, opt);
  if (!yuvPipeline) yuvPipeline = createOwnPipeline(vkdev, OwnShader::Yuv, opt);
  return 0;
}

int StyleNet::loadParamModels() {
  struct Embedded {
    ncnn::Net* net;
    const char* param;
    uint32_t paramLength;
    const unsigned char* weights;
    uint32_t weightSize;
  };
#define EMBEDDED(net, stem, blob)                                                     \
  Embedded {                                                                          \
    net, stem##_param, static_cast<uint32_t>(stem##_param_len),                      \
        reinterpret_cast<const unsigned char*>(g_##blob##_Data),                      \
        static_cast<uint32_t>(g_##blob##_Size)                                        \
  }
  const Embedded networks[] = {
      EMBEDDED(cartoonNet, wbCart, CART_NET),   EMBEDDED(vggNet, vggR3, VGG_R3),
      EMBEDDED(mtxNet, mtxR3, MTX_R3),          EMBEDDED(mtxTmNet, mtxTmR3, MTXTM_R3),
      EMBEDDED(decNet, decR3, DEC_R3)};
#undef EMBEDDED

  std::vector<std::vector<unsigned char>> copies;
  for (const Embedded& e : networks) copies.emplace_back(e.weights, e.weights + e.weightSize);

  for (size_t i = 0; i < copies.size(); ++i) {
    const Embedded& e = networks[i];
    const unsigned char* text = reinterpret_cast<const unsigned char*>(e.param);
    e.net->load_param(ncnn::DataReaderFromMemory(text, e.paramLength));
    const unsigned char* weights = copies[i].data();
    e.net->load_model(CopyingMemoryReader(weights, copies[i].size()));
  }
  return 0;
}

ncnn::Layer* StyleNet::CreateInterpLayer(int outHeight, int outWidth, int resizeType) {
  ncnn::Layer* layer = ncnn::create_layer("Interp");
  if (!layer) return nullptr;
  layer->vkdev = vkdev;

  ncnn::ParamDict pd;
  pd.set(0, resizeType);
  pd.set(3, outHeight);
  pd.set(4, outWidth);
  layer->load_param(pd);
  layer->create_pipeline(vggNet->opt);
  return layer;
}

ncnn::Layer* StyleNet::CreateProcScaleLayers(int downHeight, int downWidth, int upHeight,
                                             int upWidth) {
  releaseInterpLayer(interpDown, vggNet->opt);
  releaseInterpLayer(interpUp, vggNet->opt);
  interpDown = CreateInterpLayer(downHeight, downWidth, 3);
  interpUp = CreateInterpLayer(upHeight, upWidth, 3);
  return interpUp;
}
