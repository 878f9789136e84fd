// The GPU style engine: chooses a GPU, loads the five networks and the own
// shader pipelines, and stylises frames tile by tile.
#pragma once

#include <string>

#include "fxImage.h"

namespace ncnn {
class Layer;
class Net;
class Option;
class Pipeline;
class VulkanDevice;
}  // namespace ncnn

class StyleNet {
 public:
  int gpuIndex = 0;             // ncnn index of the chosen GPU; -1 when none qualifies
  int tileWidth = 0;            // set by SetTileSize on every frame
  int tileHeight = 0;
  int overlap = 8;              // tile overlap in pixels
  int heapBudget = 0;           // memory figure of the chosen GPU in MB
  float scaleFactor = 0.0f;     // frame scale before stylisation (1 = none)
  float lumaWeight = 0.0f;      // source luma weight in the final blend
  float chromaWeight = 0.0f;    // source chroma weight in the final blend
  float gain = 1.0f;            // value scale of the pre- and post-processing shaders
  bool isCartoon = true;
  const ncnn::VulkanDevice* vkdev = nullptr;
  ncnn::Net* cartoonNet = nullptr;  // wbCart
  ncnn::Net* vggNet = nullptr;      // vggR3; its option also serves the engine's own GPU objects
  ncnn::Net* decNet = nullptr;      // decR3
  ncnn::Net* mtxNet = nullptr;      // mtxR3
  ncnn::Net* mtxTmNet = nullptr;    // mtxTmR3
  ncnn::Pipeline* preprocPipeline = nullptr;
  ncnn::Pipeline* postprocPipeline = nullptr;
  ncnn::Pipeline* yuvPipeline = nullptr;
  ncnn::Layer* interpContent = nullptr;  // nearest, content to contentHeight x contentWidth
  ncnn::Layer* interpStyle = nullptr;    // nearest, style to styleHeight x styleWidth
  ncnn::Layer* interpDown = nullptr;     // bicubic scale-down by scaleFactor
  ncnn::Layer* interpUp = nullptr;       // bicubic scale-up to the frame size
  int contentHeight = 720;
  int contentWidth = 720;
  int styleHeight = 256;
  int styleWidth = 256;

  StyleNet();
  ~StyleNet();
  StyleNet(const StyleNet&) = delete;
  StyleNet& operator=(const StyleNet&) = delete;

  int GetGpuHeapSize(int gpu);
  void ConfigureOption(ncnn::Option& opt);
  void ClearNet();

  int load(const std::string& dir);
  int loadParamModels();
  // What load left out of what frames use: the networks without their definition or weights,
  // the fixed Interp layers and the own pipelines not created, comma separated in load order.
  // Empty when the engine is complete.
  std::string missingAfterLoad() const;
  // Whether the GPU device was lost: a submission or a wait on it reported the loss. A lost
  // device runs nothing more; the engine must be replaced.
  bool deviceLost() const;
  ncnn::Layer* CreateInterpLayer(int outHeight, int outWidth, int resizeType);
  ncnn::Layer* CreateProcScaleLayers(int downHeight, int downWidth, int upHeight, int upWidth);

  void SetTileSize(int width, int height);

  // Both stylise content into out and return 0. A frame they cannot produce,
  // or one during which the device is lost, leaves content's pixels in out; a
  // tile whose work cannot all be recorded or run leaves that tile's input in its
  // part of the frame.
  int process(const ORBIK::Image& content, const ORBIK::Image& style, ORBIK::Image& out);
  int processCartoon(const ORBIK::Image& content, ORBIK::Image& out);

 private:
  // Bit i: network i of the load order (cartoon, encoder, feature transform, transform
  // matrices, decoder) took its definition and its weights.
  unsigned loadedNetworks = 0;
  void noteNetworkLoad(int index, bool loaded);

  // The frame operations proper; false when out was not written.
  bool styleFrame(const ORBIK::Image& content, const ORBIK::Image& style, ORBIK::Image& out);
  bool cartoonFrame(const ORBIK::Image& content, ORBIK::Image& out);
};
