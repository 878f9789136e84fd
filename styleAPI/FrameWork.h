// What the two frame operations share: the per-call GPU context, the planar
// copies between images and host tensors, and the tile dispatches.
#pragma once

#include <memory>

#include "TileGeometry.h"
#include "command.h"
#include "fxImage.h"
#include "mat.h"
#include "net.h"
#include "option.h"

class StyleNet;

// Test and benchmark support: called after each submission of a frame operation
// has completed and the recorder is reset; null (the default) calls nothing.
using FrameSubmitObserver = void (*)(void* context);
void setFrameSubmitObserver(FrameSubmitObserver observer, void* context);

// Blob and staging allocators taken from the device for one call, the frame
// option built on them and the call's command recorder. Everything is returned
// to the device when the session ends, whichever way the call ends.
class FrameSession {
 public:
  FrameSession(const ncnn::VulkanDevice* vkdev, const ncnn::Option& netOpt);
  ~FrameSession();
  FrameSession(const FrameSession&) = delete;
  FrameSession& operator=(const FrameSession&) = delete;

  void startRecorder();
  ncnn::VkCompute& cmd() { return *recorder; }
  // submit_and_wait, then reset. False when the submission did not complete, so
  // what it was to write holds nothing defined.
  bool submit();
  // An extractor of the network on the call's allocators.
  ncnn::Extractor extractor(const ncnn::Net& net) const;

  const ncnn::VulkanDevice* const vkdev;
  ncnn::VkAllocator* const blobAllocator;
  ncnn::VkAllocator* const stagingAllocator;
  ncnn::Option opt;

 private:
  std::unique_ptr<ncnn::VkCompute> recorder;
};

struct FrameSizes {
  int width = 0;        // W x H, the frame
  int height = 0;
  int procWidth = 0;    // Ws x Hs, the processing size
  int procHeight = 0;
  bool scaled = false;  // processing size differs from the frame size
  size_t elemsize = 4;
};

// Checks the images and works out the sizes. False, with a message and out
// untouched, when the frame is not to be tiled: images the operation cannot read
// or write, or a processing size with a side of 0.
bool prepareFrame(const char* operation, const ORBIK::Image& content, const ORBIK::Image* style,
                  ORBIK::Image& out, float scaleFactor, FrameSizes& sizes);

// True when the engine's own pipelines are created and, for Style Transfer, its
// fixed Interp layers exist; otherwise false with a message.
bool enginePipelinesReady(const char* operation, const StyleNet& engine, bool styleTransfer);

// Records the upload of the host frame: into the source frame and, scaled down
// by a new bicubic pair, into the working frame; or, unscaled, into the working
// frame that is then also the source. False when the scaling pair is missing or
// the upload or the scaling cannot be recorded.
bool recordUpload(FrameSession& s, StyleNet& engine, const FrameSizes& sizes,
                  const ncnn::Mat& hostFrame, ncnn::VkMat& source, ncnn::VkMat& working);

// Records the creation of the result frame as a copy of the working frame, so
// that a tile that fails leaves its input there; submitted before the tiles.
// False when it cannot be had.
bool recordResultFrame(FrameSession& s, const ncnn::VkMat& working, ncnn::VkMat& result);

// The last submission: scale back, blend with the source, download; then the
// copy into out. False, with out untouched, when not all of it was recorded or
// no complete download came back.
bool finishFrame(FrameSession& s, const StyleNet& engine, const FrameSizes& sizes,
                 const ncnn::VkMat& result, const ncnn::VkMat& source, ORBIK::Image& out);

// Records a run of the network from one input blob to one output blob. False
// when the network cannot produce the output.
bool recordNetwork(FrameSession& s, const ncnn::Net& net, const char* input, const ncnn::VkMat& in,
                   const char* output, ncnn::VkMat& out);

// Gives the feature transform network's Reshape the size of the tile's feature map.
void setTileReshape(ncnn::Net& mtxNet, int w, int h);

// True when the frame operations can read content (and style, when given) as
// float RGB and write the first three samples of out at content's size.
bool frameImagesUsable(const ORBIK::Image& content, const ORBIK::Image* style,
                       const ORBIK::Image& out);

// True when the working frame came out of the upload at the processing size.
bool workingFrameUsable(const ncnn::VkMat& working, int width, int height);

// Interleaved float RGB image to a planar host tensor of 3 channels. False when
// the tensor cannot be allocated.
bool splitPlanar(const ORBIK::Image& image, ncnn::Mat& planar);

// Planar host tensor into the first three samples of each pixel of out, over
// width x height pixels. False, writing nothing, when the tensor is not of that
// size.
bool mergePlanar(const ncnn::Mat& planar, int width, int height, ORBIK::Image& out);

// Records the pre-processing of one tile from the working frame into tileInput.
// False, recording nothing, when tileInput was not allocated.
bool recordPreproc(FrameSession& s, const StyleNet& engine, const TileGrid& grid,
                   const TileRect& tile, const ncnn::VkMat& working, const ncnn::VkMat& tileInput);

// Records the write-back of one tile's network output into the result frame.
// Skipped when the network gave no output of the tile input's size.
void recordPostproc(FrameSession& s, const StyleNet& engine, const TileGrid& grid,
                    const TileRect& tile, int column, int row, const ncnn::VkMat& tileOutput,
                    const ncnn::VkMat& result);

// Records the luma/chroma blend of the final frame with the source frame, in
// place, when either weight is above 0.
void recordYuvBlend(FrameSession& s, const StyleNet& engine, const ncnn::VkMat& finalFrame,
                    const ncnn::VkMat& source);
