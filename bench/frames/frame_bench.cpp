// One Cartoon and one Style Transfer frame at 1280x720 and 1920x1080 on the
// machine's GPU, each timed after a warm-up frame of the same size, with the
// bridge's settings and the engine's own tile rule. Reported per frame:
//   - the time by stage: upload, statistics (Style Transfer), tiles, finish
//     (scale-back, blend, download and the copy into the output image);
//   - the convolution work of the frame, counted from the network shapes, and
//     the GFLOP/s the whole frame achieved with it;
//   - the tile loop split into convolution, the networks' other layers and the
//     rest: the rest (tile tensors, pre- and post-processing, one submission a
//     tile) is timed by the same loop without the networks, the other layers by
//     a layer-by-layer run of each tile shape's networks with the convolutions
//     left out; convolution is what remains of the tile loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FrameWork.h"
#include "StyleNet.h"
#include "TileGeometry.h"
#include "command.h"
#include "fxImage.h"
#include "gpu.h"
#include "layer.h"
#include "layer/convolution.h"
#include "layer/interp.h"
#include "layer/padding.h"
#include "layer/pooling.h"
#include "layer/reshape.h"
#include "mat.h"
#include "net.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The engine as the bridge runs it, created once for all benchmarks.
StyleNet* engine() {
  static std::unique_ptr<StyleNet> net = [] {
    std::unique_ptr<StyleNet> e(new StyleNet);
    if (e->gpuIndex >= 0) e->load("");
    return e;
  }();
  return net->gpuIndex >= 0 ? net.get() : nullptr;
}

ORBIK::Image testImage(int w, int h, float seed) {
  ORBIK::Image image(w, h, ORBIK::DEPTH_32F, 3);
  float* p = static_cast<float*>(image.data);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        p[(static_cast<size_t>(y) * w + x) * 3 + c] =
            0.5f + 0.4f * static_cast<float>(((x * 7 + y * 13 + c * 29) % 97)) / 97.0f - seed;
  return image;
}

// Times of the frame operation's completed submissions.
struct SubmitMarks {
  std::vector<Clock::time_point> marks;
  static void observe(void* self) { static_cast<SubmitMarks*>(self)->marks.push_back(Clock::now()); }
};

struct Shape {
  int w = 0, h = 0, c = 0;
};

Shape convolutionOutput(const ncnn::Convolution& conv, const Shape& in) {
  int pads[4];
  ncnn::convolution_pads(in.w, in.h, conv.kernel_w, conv.kernel_h, conv.dilation_w, conv.dilation_h,
                         conv.stride_w, conv.stride_h, conv.pad_left, conv.pad_right, conv.pad_top,
                         conv.pad_bottom, pads);
  Shape out;
  out.w = (in.w + pads[0] + pads[1] - conv.dilation_w * (conv.kernel_w - 1) - 1) / conv.stride_w + 1;
  out.h = (in.h + pads[2] + pads[3] - conv.dilation_h * (conv.kernel_h - 1) - 1) / conv.stride_h + 1;
  out.c = conv.num_output;
  return out;
}

// Convolution FLOPs (2 per multiply-add) of one run of a network on inputs of
// the given shapes, by propagating the blob shapes through its layers.
double convolutionFlops(const ncnn::Net& net, const std::map<std::string, Shape>& inputs) {
  std::vector<Shape> blobs(net.blobs().size());
  for (const auto& in : inputs) {
    const int index = net.find_blob_index_by_name(in.first.c_str());
    if (index >= 0) blobs[index] = in.second;
  }
  double flops = 0;
  for (const ncnn::Layer* layer : net.layers()) {
    if (layer->type == "Input" || layer->bottoms.empty()) continue;
    const Shape in = blobs[layer->bottoms[0]];
    Shape out = in;
    if (const auto* conv = dynamic_cast<const ncnn::Convolution*>(layer)) {
      out = convolutionOutput(*conv, in);
      flops += 2.0 * out.w * out.h * conv->weight_data_size;
    } else if (const auto* pad = dynamic_cast<const ncnn::Padding*>(layer)) {
      out.w = in.w + pad->left + pad->right;
      out.h = in.h + pad->top + pad->bottom;
    } else if (const auto* pool = dynamic_cast<const ncnn::Pooling*>(layer)) {
      out.w = (in.w + pool->pad_left + pool->pad_right - pool->kernel_w) / pool->stride_w + 1;
      out.h = (in.h + pool->pad_top + pool->pad_bottom - pool->kernel_h) / pool->stride_h + 1;
    } else if (const auto* interp = dynamic_cast<const ncnn::Interp*>(layer)) {
      out.w = interp->output_width > 0 ? interp->output_width : static_cast<int>(in.w * interp->width_scale);
      out.h = interp->output_height > 0 ? interp->output_height : static_cast<int>(in.h * interp->height_scale);
    } else if (const auto* reshape = dynamic_cast<const ncnn::Reshape*>(layer)) {
      if (reshape->w > 0 && reshape->h > 0) out = {reshape->w, reshape->h, reshape->c > 0 ? reshape->c : 1};
    }
    for (int top : layer->tops) blobs[top] = out;
  }
  return flops;
}

void setTileReshape(StyleNet& e, int w, int h) {
  auto& reshape = dynamic_cast<ncnn::Reshape&>(*e.mtxNet->mutable_layers()[8]);
  reshape.w = w;
  reshape.h = h;
}

// Seconds spent in a layer-by-layer run of the layers other than convolutions.
struct LayerTimes {
  double other = 0;
  int submissions = 0;
};

ncnn::VkMat deviceTensor(int w, int h, int c, const ncnn::Option& opt) {
  ncnn::VkMat m;
  if (c > 0)
    m.create(w, h, c, 4u, opt.blob_vkallocator);
  else
    m.create(w, h, 4u, opt.blob_vkallocator);
  return m;
}

// Runs a network one layer a submission from the given GPU inputs and returns
// the output blob; a convolution only gets an output tensor of its size. Adds
// each other layer's time to `times`.
ncnn::VkMat walkNetwork(const ncnn::Net& net, const ncnn::Option& opt,
                        const std::map<std::string, ncnn::VkMat>& inputs, const char* output,
                        LayerTimes& times) {
  const std::vector<ncnn::Layer*>& layers = net.layers();
  std::vector<ncnn::VkMat> blobs(net.blobs().size());
  std::vector<int> lastUse(blobs.size(), -1);
  for (size_t i = 0; i < layers.size(); ++i)
    for (int b : layers[i]->bottoms) lastUse[b] = static_cast<int>(i);
  for (const auto& in : inputs) blobs[net.find_blob_index_by_name(in.first.c_str())] = in.second;
  const int outIndex = net.find_blob_index_by_name(output);

  ncnn::VkCompute cmd(net.vulkan_device());
  for (size_t i = 0; i < layers.size(); ++i) {
    const ncnn::Layer* layer = layers[i];
    if (layer->type == "Input") continue;
    std::vector<ncnn::VkMat> bottoms, tops(layer->tops.size());
    for (int b : layer->bottoms) bottoms.push_back(blobs[b]);
    if (const auto* conv = dynamic_cast<const ncnn::Convolution*>(layer)) {
      const Shape out = convolutionOutput(*conv, {bottoms[0].w, bottoms[0].h, bottoms[0].c});
      tops[0] = deviceTensor(out.w, out.h, out.c, opt);
    } else {
      const Clock::time_point start = Clock::now();
      if (layer->one_blob_only)
        layer->forward(bottoms[0], tops[0], cmd, opt);
      else
        layer->forward(bottoms, tops, cmd, opt);
      cmd.submit_and_wait();
      cmd.reset();
      times.other += seconds(start, Clock::now());
      ++times.submissions;
    }
    for (size_t k = 0; k < layer->tops.size(); ++k) blobs[layer->tops[k]] = tops[k];
    for (int b : layer->bottoms)
      if (lastUse[b] == static_cast<int>(i) && b != outIndex) blobs[b].release();
  }
  return blobs[outIndex];
}

// Layer-by-layer run of the networks of one tile.
void walkTile(StyleNet& e, const ncnn::Option& opt, const TileRect& t, LayerTimes& times) {
  const ncnn::VkMat input = deviceTensor(t.inWidth, t.inHeight, 3, opt);
  if (e.isCartoon) {
    walkNetwork(*e.cartoonNet, opt, {{"input", input}}, "generator/Conv_9/Conv2D_raw_output___4:0", times);
    return;
  }
  const ncnn::VkMat features = walkNetwork(*e.vggNet, opt, {{"vggIn", input}}, "vggOut", times);
  setTileReshape(e, t.inWidth / 4, t.inHeight / 4);
  const ncnn::VkMat transformed =
      walkNetwork(*e.mtxNet, opt,
                  {{"cf", features}, {"cm", deviceTensor(1, 1, 256, opt)},
                   {"sm", deviceTensor(1, 1, 256, opt)}, {"tx", deviceTensor(32, 32, 0, opt)}},
                  "mtxOut", times);
  walkNetwork(*e.decNet, opt, {{"decIn", transformed}}, "decOut", times);
}

// The tile loop without the networks: tile input, pre-processing, a tile output
// of the network's size, post-processing and one submission a tile.
double tileLoopWithoutNetworks(StyleNet& e, const ORBIK::Image& content, const TileGrid& g) {
  FrameSession s(e.vkdev, e.vggNet->opt);
  s.startRecorder();
  ncnn::Mat host;
  splitPlanar(content, host);
  ncnn::VkMat working, result;
  s.cmd().record_clone(host, working, s.opt);
  s.submit();
  result.create(g.width, g.height, 3, 4u, s.blobAllocator);
  const Clock::time_point start = Clock::now();
  for (int row = 0; row < g.rows; ++row)
    for (int col = 0; col < g.columns; ++col) {
      const TileRect t = tileRect(g, col, row);
      ncnn::VkMat tileInput, tileOutput;
      tileInput.create(t.inWidth, t.inHeight, 3, 4u, s.blobAllocator);
      recordPreproc(s, e, g, t, working, tileInput);
      tileOutput.create(t.inWidth, t.inHeight, 3, 4u, s.blobAllocator);
      recordPostproc(s, e, g, t, col, row, tileOutput, result);
      s.submit();
    }
  return seconds(start, Clock::now());
}

struct FrameReport {
  double upload = 0, statistics = 0, tiles = 0, finish = 0, total = 0;
  double statisticsFlops = 0, tileFlops = 0;
  int tileCount = 0;
};

FrameReport runFrame(StyleNet& e, const ORBIK::Image& content, const ORBIK::Image& style,
                     ORBIK::Image& out) {
  SubmitMarks marks;
  setFrameSubmitObserver(&SubmitMarks::observe, &marks);
  const Clock::time_point start = Clock::now();
  if (e.isCartoon)
    e.processCartoon(content, out);
  else
    e.process(content, style, out);
  const Clock::time_point end = Clock::now();
  setFrameSubmitObserver(nullptr, nullptr);

  FrameReport r;
  const std::vector<Clock::time_point>& m = marks.marks;
  const size_t before = e.isCartoon ? 1 : 3;  // upload (, squares, statistics)
  if (m.size() < before + 1) return r;
  r.tileCount = static_cast<int>(m.size() - before - 1);
  r.upload = seconds(start, m[0]);
  r.statistics = seconds(m[0], m[before - 1]);
  r.tiles = seconds(m[before - 1], m[m.size() - 2]);
  r.finish = seconds(m[m.size() - 2], end);
  r.total = seconds(start, end);
  return r;
}

void BM_Frame(benchmark::State& state, bool cartoon, int width, int height) {
  StyleNet* e = engine();
  if (!e) {
    state.SkipWithError("no suitable GPU");
    return;
  }
  e->isCartoon = cartoon;
  e->overlap = cartoon ? 128 : 16;
  e->scaleFactor = 1.0f;
  e->gain = 1.0f;
  e->lumaWeight = e->chromaWeight = 0.0f;
  const ORBIK::Image content = testImage(width, height, 0.0f);
  const ORBIK::Image style = testImage(512, 384, 0.1f);
  ORBIK::Image out(width, height, ORBIK::DEPTH_32F, 3);

  runFrame(*e, content, style, out);  // warm-up
  FrameReport r;
  for (auto _ : state) {
    r = runFrame(*e, content, style, out);
    state.SetIterationTime(r.total);
  }

  // Convolution work, from the shapes of this frame's networks.
  const TileGrid g = tileGrid(width, height, e->tileWidth, e->tileHeight, cartoon, e->overlap);
  std::map<std::pair<int, int>, std::pair<TileRect, int>> shapes;  // tile input size -> tile, count
  for (int row = 0; row < g.rows; ++row)
    for (int col = 0; col < g.columns; ++col) {
      const TileRect t = tileRect(g, col, row);
      auto& entry = shapes[{t.inWidth, t.inHeight}];
      entry.first = t;
      ++entry.second;
    }
  for (const auto& s : shapes) {
    const TileRect& t = s.second.first;
    double flops;
    if (cartoon) {
      flops = convolutionFlops(*e->cartoonNet, {{"input", {t.inWidth, t.inHeight, 3}}});
    } else {
      setTileReshape(*e, t.inWidth / 4, t.inHeight / 4);
      const Shape features{t.inWidth / 4, t.inHeight / 4, 256};
      flops = convolutionFlops(*e->vggNet, {{"vggIn", {t.inWidth, t.inHeight, 3}}}) +
              convolutionFlops(*e->mtxNet, {{"cf", features}}) +
              convolutionFlops(*e->decNet, {{"decIn", features}});
    }
    r.tileFlops += flops * s.second.second;
  }
  if (!cartoon) {
    const int cs = e->contentWidth, ss = e->styleWidth;
    r.statisticsFlops = convolutionFlops(*e->vggNet, {{"vggIn", {cs, e->contentHeight, 3}}}) +
                        convolutionFlops(*e->vggNet, {{"vggIn", {ss, e->styleHeight, 3}}}) +
                        convolutionFlops(*e->mtxTmNet, {{"cf", {cs / 4, e->contentHeight / 4, 256}},
                                                        {"sf", {ss / 4, e->styleHeight / 4, 256}}});
  }

  // The tile loop's parts other than convolution.
  const double rest = tileLoopWithoutNetworks(*e, content, g);
  LayerTimes walk;
  {
    ncnn::Option opt = e->vggNet->opt;
    opt.blob_vkallocator = opt.workspace_vkallocator = e->vkdev->acquire_blob_allocator();
    opt.staging_vkallocator = e->vkdev->acquire_staging_allocator();
    for (const auto& s : shapes) {
      LayerTimes one;
      walkTile(*e, opt, s.second.first, one);
      walk.other += one.other * s.second.second;
      walk.submissions += one.submissions * s.second.second;
    }
    e->vkdev->reclaim_blob_allocator(opt.blob_vkallocator);
    e->vkdev->reclaim_staging_allocator(opt.staging_vkallocator);
  }
  const double convolution = r.tiles - rest - walk.other;

  const double convFlops = r.statisticsFlops + r.tileFlops;
  state.counters["tiles"] = r.tileCount;
  state.counters["upload_s"] = r.upload;
  state.counters["statistics_s"] = r.statistics;
  state.counters["tiles_s"] = r.tiles;
  state.counters["finish_s"] = r.finish;
  state.counters["conv_GFLOP"] = convFlops * 1e-9;
  state.counters["frame_conv_GFLOPs"] = r.total > 0 ? convFlops * 1e-9 / r.total : 0;
  state.counters["tile_conv_share"] = r.tiles > 0 ? convolution / r.tiles : 0;
  std::printf(
      "%s %dx%d: heapBudget %d MB, %d x %d tiles of %d x %d, content square %d\n"
      "  stages: upload %.3f s, statistics %.3f s, tiles %.3f s, finish %.3f s, total %.3f s\n"
      "  convolution: statistics %.1f GFLOP, tiles %.1f GFLOP; whole frame %.2f GFLOP/s\n"
      "  tile loop: convolution %.3f s (%.1f%%, %.2f GFLOP/s), other layers %.3f s (%d single-layer "
      "submissions), tile tensors + pre/post-processing + submissions %.3f s (%.1f%%)\n",
      cartoon ? "Cartoon" : "Style Transfer", width, height, e->heapBudget, g.columns, g.rows,
      e->tileWidth, e->tileHeight, cartoon ? 0 : e->contentWidth, r.upload, r.statistics, r.tiles,
      r.finish, r.total, r.statisticsFlops * 1e-9, r.tileFlops * 1e-9,
      r.total > 0 ? convFlops * 1e-9 / r.total : 0, convolution,
      r.tiles > 0 ? 100 * convolution / r.tiles : 0,
      convolution > 0 ? r.tileFlops * 1e-9 / convolution : 0, walk.other, walk.submissions, rest,
      r.tiles > 0 ? 100 * rest / r.tiles : 0);
  std::fflush(stdout);
}

BENCHMARK_CAPTURE(BM_Frame, Cartoon_1280x720, true, 1280, 720)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Frame, StyleTransfer_1280x720, false, 1280, 720)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Frame, Cartoon_1920x1080, true, 1920, 1080)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Frame, StyleTransfer_1920x1080, false, 1920, 1080)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
