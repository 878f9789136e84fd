/*
 * Shared per-frame GPU steps of the engine's operations. A FrameSession borrows a blob allocator
 * and a staging allocator from the device, points its copy of the net options and every extractor
 * it makes at them, and owns the recorder that the record functions append to. Frames go up in
 * planar form, with an optional downscale, and are tiled through the preproc and postproc
 * pipelines around network runs. finishFrame then upscales, blends in YUV, records the download,
 * submits and merges the planes into the interleaved output.
 */
#include "FrameWork.h"

#include <cstdio>

#include "EngineLayers.h"
#include "OwnShaders.h"
#include "StyleNet.h"
#include "gpu.h"
#include "layer.h"
#include "layer/reshape.h"
#include "pipeline.h"

// The Windows build runs the per-row split and merge loops on OpenMP threads.
#ifdef _WIN32
#define TAVELO_PARALLEL_ROWS _Pragma("omp parallel for schedule(static)")
#else
#define TAVELO_PARALLEL_ROWS
#endif

namespace {

// Only w, h and c are set, giving the dispatch extent the recorder reads; no memory is allocated.
ncnn::Mat dispatchSize(int w, int h) {
  ncnn::Mat size;
  size.w = w;
  size.h = h;
  size.c = 1;
  return size;
}

// The staging allocator of a session whose blob allocator is already taken;
// gives the blob allocator back when this fails.
ncnn::VkAllocator* acquireStaging(const ncnn::VulkanDevice* device, ncnn::VkAllocator* blob) {
  try {
    return device->acquire_staging_allocator();
  } catch (...) {
    // If the staging acquire throws, the constructor never completes and the destructor never
    // runs, so the blob allocator taken just before is reclaimed here.
    device->reclaim_blob_allocator(blob);
    throw;
  }
}

// One observer for the whole process, called by FrameSession::submit after every submit.
FrameSubmitObserver g_submitObserver = nullptr;
void* g_submitObserverContext = nullptr;

}  // namespace

void setFrameSubmitObserver(FrameSubmitObserver observer, void* context) {
  g_submitObserver = observer;
  g_submitObserverContext = context;
}

FrameSession::FrameSession(const ncnn::VulkanDevice* device, const ncnn::Option& netOpt)
    : vkdev(device),
      blobAllocator(device->acquire_blob_allocator()),
      stagingAllocator(acquireStaging(device, blobAllocator)),
      opt(netOpt) {
  // The workspace also draws on the blob allocator, and fp16 storage is turned off whatever the
  // copied net options held.
  opt.blob_vkallocator = blobAllocator;
  opt.workspace_vkallocator = blobAllocator;
  opt.staging_vkallocator = stagingAllocator;
  opt.use_fp16_storage = false;
}

FrameSession::~FrameSession() {
  recorder.reset();
  vkdev->reclaim_blob_allocator(blobAllocator);
  vkdev->reclaim_staging_allocator(stagingAllocator);
}

void FrameSession::startRecorder() { recorder.reset(new ncnn::VkCompute(vkdev)); }

bool FrameSession::submit() {
  // The recorder is reset and the observer runs whether or not the submit succeeded, so the
  // session can record again either way.
  const bool done = recorder->submit_and_wait() == 0;
  recorder->reset();
  if (g_submitObserver) g_submitObserver(g_submitObserverContext);
  return done;
}

ncnn::Extractor FrameSession::extractor(const ncnn::Net& net) const {
  ncnn::Extractor ex = net.create_extractor();
  ex.set_blob_vkallocator(blobAllocator);
  ex.set_workspace_vkallocator(blobAllocator);
  ex.set_staging_vkallocator(stagingAllocator);
  return ex;
}

bool prepareFrame(const char* operation, const ORBIK::Image& content, const ORBIK::Image* style,
                  ORBIK::Image& out, float scaleFactor, FrameSizes& sizes) {
  if (!frameImagesUsable(content, style, out)) {
    std::fprintf(stderr, "%s: frame or style is not float RGB, or the output is too small\n",
                 operation);
    return false;
  }
  sizes.width = content.width;
  sizes.height = content.height;
  sizes.procWidth = scaledSide(content.width, scaleFactor);
  sizes.procHeight = scaledSide(content.height, scaleFactor);
  // A scale small enough to leave a side under 1 pixel rejects the frame instead of dispatching an
  // empty grid.
  if (sizes.procWidth < 1 || sizes.procHeight < 1) {
    std::fprintf(stderr, "%s: %d x %d frame at scale %g has no pixels to process\n", operation,
                 content.width, content.height, static_cast<double>(scaleFactor));
    return false;
  }
  // scaled decides later whether interpDown and interpUp run; a factor that keeps both sides
  // unchanged skips them.
  sizes.scaled = sizes.procWidth != sizes.width || sizes.procHeight != sizes.height;
  sizes.elemsize = static_cast<size_t>(ORBIK::bytesPerSample(content.depth));
  return true;
}

bool enginePipelinesReady(const char* operation, const StyleNet& engine, bool styleTransfer) {
  // interpContent and interpStyle are required only for style transfer; the cartoon path checks
  // just the three own pipelines.
  if (pipelineCreated(engine.preprocPipeline) && pipelineCreated(engine.postprocPipeline) &&
      pipelineCreated(engine.yuvPipeline) &&
      (!styleTransfer || (engine.interpContent && engine.interpStyle)))
    return true;
  std::fprintf(stderr, "%s: the engine's pipelines are not all created\n", operation);
  return false;
}

bool recordUpload(FrameSession& s, StyleNet& engine, const FrameSizes& sizes,
                  const ncnn::Mat& hostFrame, ncnn::VkMat& source, ncnn::VkMat& working) {
  if (sizes.scaled) {
    // Scale layers are built for the processing size and the full size; the full frame is uploaded
    // to source, and interpDown then writes the smaller working frame.
    if (!engine.CreateProcScaleLayers(sizes.procHeight, sizes.procWidth, sizes.height,
                                      sizes.width) ||
        !engine.interpDown)
      return false;
    s.cmd().record_clone(hostFrame, source, s.opt);
    return !source.empty() && engine.interpDown->forward(source, working, s.cmd(), s.opt) == 0;
  }
  s.cmd().record_clone(hostFrame, working, s.opt);
  // Without scaling, source and working are the same GPU mat, so the later YUV blend compares
  // against the unscaled upload.
  source = working;
  return !working.empty();
}

bool recordResultFrame(FrameSession& s, const ncnn::VkMat& working, ncnn::VkMat& result) {
  s.cmd().record_clone(working, result, s.opt);
  return !result.empty();
}

bool finishFrame(FrameSession& s, const StyleNet& engine, const FrameSizes& sizes,
                 const ncnn::VkMat& result, const ncnn::VkMat& source, ORBIK::Image& out) {
  // Without scaling the result is used as it is; with scaling, interpUp brings it back to full
  // size so that it matches source.
  ncnn::VkMat finalFrame = result;
  if (sizes.scaled &&
      (!engine.interpUp || engine.interpUp->forward(result, finalFrame, s.cmd(), s.opt) != 0))
    return false;
  recordYuvBlend(s, engine, finalFrame, source);
  ncnn::Mat hostOut;
  s.cmd().record_clone(finalFrame, hostOut, s.opt);
  // Nothing reaches the host buffer until submit, and mergePlanar runs only if the submission
  // succeeded.
  return s.submit() && mergePlanar(hostOut, sizes.width, sizes.height, out);
}

bool recordNetwork(FrameSession& s, const ncnn::Net& net, const char* input, const ncnn::VkMat& in,
                   const char* output, ncnn::VkMat& out) {
  ncnn::Extractor ex = s.extractor(net);
  return ex.input(input, in) == 0 && ex.extract(output, out, s.cmd()) == 0;
}

void setTileReshape(ncnn::Net& mtxNet, int w, int h) {
  // A layer list with fewer than nine entries, or a ninth layer that is not a Reshape, leaves the
  // network unchanged.
  constexpr size_t kTileReshapeLayer = 8;  // "Reshape_20"
  std::vector<ncnn::Layer*>& layers = mtxNet.mutable_layers();
  if (layers.size() <= kTileReshapeLayer) return;
  if (auto* reshape = dynamic_cast<ncnn::Reshape*>(layers[kTileReshapeLayer])) {
    reshape->w = w;
    reshape->h = h;
  }
}

bool frameImagesUsable(const ORBIK::Image& content, const ORBIK::Image* style,
                       const ORBIK::Image& out) {
  const auto floatRgb = [](const ORBIK::Image& image) {
    return image.data && image.width > 0 && image.height > 0 && image.channels == 3 &&
           image.depth == ORBIK::DEPTH_32F;
  };
  if (!floatRgb(content) || (style && !floatRgb(*style))) return false;
  // The output may be larger than the content and have more channels; only the content's area and
  // the first three channels are written.
  return out.data && out.depth == ORBIK::DEPTH_32F && out.channels >= 3 &&
         out.width >= content.width && out.height >= content.height;
}

bool workingFrameUsable(const ncnn::VkMat& working, int width, int height) {
  return !working.empty() && working.w == width && working.h == height && working.c == 3 &&
         working.elempack == 1;
}

bool splitPlanar(const ORBIK::Image& image, ncnn::Mat& planar) {
  const int w = image.width, h = image.height;
  planar.create(w, h, 3, static_cast<size_t>(ORBIK::bytesPerSample(image.depth)));
  if (planar.empty()) return false;
  TAVELO_PARALLEL_ROWS
  for (int y = 0; y < h; ++y) {
    // Source rows are packed, width * channels floats apart; each destination plane starts cstep
    // floats after the previous one, which can lie past w * h.
    const float* row = static_cast<const float*>(image.data) + static_cast<size_t>(y) * w * image.channels;
    for (int c = 0; c < 3; ++c) {
      float* plane = static_cast<float*>(planar.data) + c * planar.cstep;
      for (int x = 0; x < w; ++x) plane[static_cast<size_t>(y) * w + x] = row[x * image.channels + c];
    }
  }
  return true;
}

bool mergePlanar(const ncnn::Mat& planar, int width, int height, ORBIK::Image& out) {
  // The plane size must equal the requested size and the elements must be 4-byte floats; the
  // output image's own size is not checked here.
  if (planar.empty() || planar.w != width || planar.h != height || planar.c < 3 ||
      planar.elemsize != sizeof(float))
    return false;
  for (int c = 0; c < 3; ++c) {
    const float* plane = static_cast<const float*>(planar.data) + c * planar.cstep;
    TAVELO_PARALLEL_ROWS
    for (int y = 0; y < height; ++y) {
      float* row = static_cast<float*>(out.data) + static_cast<size_t>(y) * out.width * out.channels;
      for (int x = 0; x < width; ++x)
        row[static_cast<size_t>(x) * out.channels + c] = plane[static_cast<size_t>(y) * width + x];
    }
  }
  return true;
}

bool recordPreproc(FrameSession& s, const StyleNet& engine, const TileGrid& grid,
                   const TileRect& tile, const ncnn::VkMat& working, const ncnn::VkMat& tileInput) {
  // A tile input with no allocation records nothing and reports failure.
  if (tileInput.empty()) return false;
  const std::vector<PushValue> values = preprocPushValues(
      grid, tile, static_cast<int>(working.cstep), static_cast<int>(tileInput.cstep), engine.gain);
  s.cmd().record_pipeline(engine.preprocPipeline, {working, tileInput}, toConstants(values),
                          dispatchSize(tile.inWidth, tile.inHeight));
  return true;
}

void recordPostproc(FrameSession& s, const StyleNet& engine, const TileGrid& grid,
                    const TileRect& tile, int column, int row, const ncnn::VkMat& tileOutput,
                    const ncnn::VkMat& result) {
  // A network output that is smaller than the tile input, has fewer than 3 channels or is packed
  // is skipped without an error, leaving that part of the result unwritten.
  if (tileOutput.empty() || tileOutput.w < tile.inWidth || tileOutput.h < tile.inHeight ||
      tileOutput.c < 3 || tileOutput.elempack != 1)
    return;
  const std::vector<PushValue> values =
      postprocPushValues(grid, tile, column, row, tileOutput.w, tileOutput.h,
                         static_cast<int>(tileOutput.cstep), static_cast<int>(result.cstep),
                         engine.gain);
  s.cmd().record_pipeline(engine.postprocPipeline, {tileOutput, result}, toConstants(values),
                          dispatchSize(tile.gxMax, tile.gyMax));
}

void recordYuvBlend(FrameSession& s, const StyleNet& engine, const ncnn::VkMat& finalFrame,
                    const ncnn::VkMat& source) {
  // With both weights at 0, as when the luma and chroma sliders are at 0, no blend is recorded and
  // the upscaled result stands.
  if (!(engine.lumaWeight > 0 || engine.chromaWeight > 0)) return;
  if (finalFrame.empty() || source.w != finalFrame.w || source.h != finalFrame.h ||
      source.cstep != finalFrame.cstep)
    return;
  const std::vector<PushValue> values = {
      pushInt(finalFrame.w), pushInt(finalFrame.h), pushInt(static_cast<int>(finalFrame.cstep)),
      pushFloat(engine.lumaWeight), pushFloat(engine.chromaWeight)};
  // finalFrame is bound as both the first and the third buffer, so the blend writes over it in
  // place.
  s.cmd().record_pipeline(engine.yuvPipeline, {finalFrame, source, finalFrame},
                          toConstants(values), dispatchSize(finalFrame.w, finalFrame.h));
}
