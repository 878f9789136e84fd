// One Cartoon and one Style Transfer frame at 1280x720 and 1920x1080 on the
// machine's GPU with the bridge's settings and the engine's own tile rule, each
// run on the baseline convolution shaders (old) and on the tuned ones (new): the
// engine's networks are loaded once on each, a warm-up frame runs on each, then
// the two timed frames, old first. Reported per frame and path:
//   - wall seconds, CPU-seconds of the process (the Vulkan driver's worker
//     threads included) and the load average before and after the timed frame;
//   - the convolution work of the frame, counted as direct convolution from the
//     network shapes on the engine's tiles, per CPU-second, and new/old;
//   - the time by stage: upload, statistics (Style Transfer), tiles, finish
//     (scale-back, blend, download and the copy into the output image);
//   - the tile loop split into convolution, the networks' other layers and the
//     rest. The rest (tile tensors, pre- and post-processing, one submission a
//     tile) is timed by the same loop without the networks, the other layers by
//     a run of each tile shape's networks with the convolutions left out, one
//     submission a tile, both once a frame; convolution is what remains.
// With --simulated_device the engine runs on its device reporting 2^27 texel
// elements and a 4 GiB storage buffer range, a discrete GPU's common limits.
//   build/bench/frames/frame_bench [--simulated_device] [--benchmark_filter=Cartoon_1280x720]
// A whole run takes about 3000 CPU-seconds, most of it the old frames (scripts/bench).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EngineLayers.h"
#include "FrameWork.h"
#include "NetworkShapes.h"
#include "ProcessClock.h"
#include "StyleNet.h"
#include "TileGeometry.h"
#include "command.h"
#include "fxImage.h"
#include "gpu.h"
#include "layer.h"
#include "layer/convolution.h"
#include "mat.h"
#include "net.h"
#include "pipeline.h"
#include "testing.h"

namespace {

// The engine's device as it is, or reporting these facts (--simulated_device).
bool g_simulated = false;
ncnn::testing::DeviceFactsEdit g_simulatedDevice;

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
  std::vector<ProcessTimes> marks;
  static void observe(void* self) {
    static_cast<SubmitMarks*>(self)->marks.push_back(ProcessTimes::now());
  }
};

struct Stages {
  ProcessTimes upload, statistics, tiles, finish, total;
  int tileCount = 0;
};

Stages runFrame(StyleNet& e, const ORBIK::Image& content, const ORBIK::Image& style,
                ORBIK::Image& out) {
  SubmitMarks marks;
  setFrameSubmitObserver(&SubmitMarks::observe, &marks);
  const ProcessTimes start = ProcessTimes::now();
  if (e.isCartoon)
    e.processCartoon(content, out);
  else
    e.process(content, style, out);
  const ProcessTimes end = ProcessTimes::now();
  setFrameSubmitObserver(nullptr, nullptr);

  Stages r;
  r.total = end - start;
  const std::vector<ProcessTimes>& m = marks.marks;
  const size_t before = e.isCartoon ? 1 : 3;  // upload (, squares, statistics)
  if (m.size() < before + 1) return r;
  r.tileCount = static_cast<int>(m.size() - before - 1);
  r.upload = m[0] - start;
  r.statistics = m[before - 1] - m[0];
  r.tiles = m[m.size() - 2] - m[before - 1];
  r.finish = end - m[m.size() - 2];
  return r;
}

ncnn::VkMat deviceTensor(int w, int h, int c, const ncnn::Option& opt) {
  ncnn::VkMat m;
  if (c > 0)
    m.create(w, h, c, 4u, opt.blob_vkallocator);
  else
    m.create(w, h, 4u, opt.blob_vkallocator);
  return m;
}

// Records a network's run from the given GPU inputs, as an extractor in light
// mode would, but with the convolutions left out: each only gets an output
// tensor of its size. Returns the output blob.
ncnn::VkMat recordWithoutConvolutions(const ncnn::Net& net, ncnn::VkCompute& cmd,
                                      const ncnn::Option& opt,
                                      const std::map<std::string, ncnn::VkMat>& inputs,
                                      const char* output) {
  std::map<std::string, BlobShape> shapes;
  for (const auto& in : inputs) shapes[in.first] = {in.second.w, in.second.h, in.second.c};
  std::map<const ncnn::Layer*, BlobShape> convolutionOutputs;
  for (const ConvolutionRun& run : convolutionRuns(net, shapes))
    convolutionOutputs[run.layer] = run.out;

  const std::vector<ncnn::Layer*>& layers = net.layers();
  std::vector<ncnn::VkMat> blobs(net.blobs().size());
  std::vector<int> lastUse(blobs.size(), -1);
  for (size_t i = 0; i < layers.size(); ++i)
    for (int b : layers[i]->bottoms) lastUse[b] = static_cast<int>(i);
  for (const auto& in : inputs) blobs[net.find_blob_index_by_name(in.first.c_str())] = in.second;
  const int outIndex = net.find_blob_index_by_name(output);

  for (size_t i = 0; i < layers.size(); ++i) {
    const ncnn::Layer* layer = layers[i];
    if (layer->type == "Input") continue;
    std::vector<ncnn::VkMat> bottoms, tops(layer->tops.size());
    for (int b : layer->bottoms) bottoms.push_back(blobs[b]);
    const auto conv = convolutionOutputs.find(layer);
    if (conv != convolutionOutputs.end())
      tops[0] = deviceTensor(conv->second.w, conv->second.h, conv->second.c, opt);
    else if (layer->one_blob_only)
      layer->forward(bottoms[0], tops[0], cmd, opt);
    else
      layer->forward(bottoms, tops, cmd, opt);
    for (size_t k = 0; k < layer->tops.size(); ++k) blobs[layer->tops[k]] = tops[k];
    for (int b : layer->bottoms)
      if (lastUse[b] == static_cast<int>(i) && b != outIndex) blobs[b].release();
  }
  return blobs[outIndex];
}

// The networks of one tile without their convolutions, in one submission.
ProcessTimes tileWithoutConvolutions(StyleNet& e, const ncnn::Option& opt, const TileRect& t) {
  const ncnn::VkMat input = deviceTensor(t.inWidth, t.inHeight, 3, opt);
  const ncnn::VkMat cm = deviceTensor(1, 1, 256, opt), sm = deviceTensor(1, 1, 256, opt);
  const ncnn::VkMat tx = deviceTensor(32, 32, 0, opt);
  const ProcessTimes start = ProcessTimes::now();
  ncnn::VkCompute cmd(e.vkdev);
  if (e.isCartoon) {
    recordWithoutConvolutions(*e.cartoonNet, cmd, opt, {{"input", input}},
                              "generator/Conv_9/Conv2D_raw_output___4:0");
  } else {
    const ncnn::VkMat features =
        recordWithoutConvolutions(*e.vggNet, cmd, opt, {{"vggIn", input}}, "vggOut");
    setTileReshape(*e.mtxNet, t.inWidth / 4, t.inHeight / 4);
    const ncnn::VkMat transformed = recordWithoutConvolutions(
        *e.mtxNet, cmd, opt, {{"cf", features}, {"cm", cm}, {"sm", sm}, {"tx", tx}}, "mtxOut");
    recordWithoutConvolutions(*e.decNet, cmd, opt, {{"decIn", transformed}}, "decOut");
  }
  cmd.submit_and_wait();
  return ProcessTimes::now() - start;
}

// The tile loop without the networks: tile input, pre-processing, a tile output
// of the network's size, post-processing and one submission a tile.
ProcessTimes tileLoopWithoutNetworks(StyleNet& e, const ORBIK::Image& content, const TileGrid& g) {
  FrameSession s(e.vkdev, e.vggNet->opt);
  s.startRecorder();
  ncnn::Mat host;
  splitPlanar(content, host);
  ncnn::VkMat working, result;
  s.cmd().record_clone(host, working, s.opt);
  s.submit();
  result.create(g.width, g.height, 3, 4u, s.blobAllocator);
  const ProcessTimes start = ProcessTimes::now();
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
  return ProcessTimes::now() - start;
}

// Tile input size -> one such tile and the number of tiles of that size.
using TileShapes = std::map<std::pair<int, int>, std::pair<TileRect, int>>;

TileShapes tileShapes(const TileGrid& g) {
  TileShapes shapes;
  for (int row = 0; row < g.rows; ++row)
    for (int col = 0; col < g.columns; ++col) {
      const TileRect t = tileRect(g, col, row);
      auto& entry = shapes[{t.inWidth, t.inHeight}];
      entry.first = t;
      ++entry.second;
    }
  return shapes;
}

// What a frame is made of, the same for both paths.
struct FrameFacts {
  bool cartoon = true;  // the mode the engine ran
  TileGrid grid;
  int heapBudget = 0;
  int contentEdge = 0;  // Style Transfer's content square
  double statisticsFlops = 0, tileFlops = 0;
  ProcessTimes rest;   // tile loop without the networks
  ProcessTimes other;  // tile loop's networks without their convolutions
};

// Sets the engine's mode and overlap for the frame; the frame's grid and its
// convolution work on the engine's networks.
void countConvolutions(StyleNet& e, bool cartoon, int width, int height, FrameFacts& f) {
  const StyleNetworks nets = networksOf(e);
  f.grid = engineTileGrid(e, cartoon, width, height);
  f.cartoon = e.isCartoon;
  f.heapBudget = e.heapBudget;
  f.tileFlops = 0;
  for (const auto& s : tileShapes(f.grid)) {
    const TileRect& t = s.second.first;
    f.tileFlops +=
        totalFlops(tileConvolutions(nets, f.cartoon, t.inWidth, t.inHeight)) * s.second.second;
  }
  f.statisticsFlops = 0;
  if (!f.cartoon) {
    f.contentEdge = e.contentWidth;
    const BlobShape cf{e.contentWidth / 4, e.contentHeight / 4, 256};
    const BlobShape sf{e.styleWidth / 4, e.styleHeight / 4, 256};
    f.statisticsFlops =
        totalFlops(convolutionRuns(*nets.vgg, {{"vggIn", {e.contentWidth, e.contentHeight, 3}}})) +
        totalFlops(convolutionRuns(*nets.vgg, {{"vggIn", {e.styleWidth, e.styleHeight, 3}}})) +
        totalFlops(convolutionRuns(*nets.mtxTm, {{"cf", cf}, {"sf", sf}}));
  }
}

void measureTileLoopParts(StyleNet& e, const ORBIK::Image& content, FrameFacts& f) {
  f.rest = tileLoopWithoutNetworks(e, content, f.grid);
  ncnn::Option opt = e.vggNet->opt;
  opt.blob_vkallocator = opt.workspace_vkallocator = e.vkdev->acquire_blob_allocator();
  opt.staging_vkallocator = e.vkdev->acquire_staging_allocator();
  f.other = ProcessTimes();
  for (const auto& s : tileShapes(f.grid)) {
    const ProcessTimes one = tileWithoutConvolutions(e, opt, s.second.first);
    for (int k = 0; k < s.second.second; ++k) f.other += one;
  }
  e.vkdev->reclaim_blob_allocator(opt.blob_vkallocator);
  e.vkdev->reclaim_staging_allocator(opt.staging_vkallocator);
}

struct PathRun {
  Stages stages;
  std::string loadBefore, loadAfter;
};

// An engine loaded on the reference convolution shader (old), with its five
// networks loaded a second time on the tuned ones (new); `use` swaps the set
// the engine runs. One engine serves both, since an engine shuts the GPU
// instance down when it goes.
class TwoPathEngine {
 public:
  // simulated: on the engine's device reporting the facts of g_simulatedDevice.
  explicit TwoPathEngine(bool simulated) {
    engine.reset(new StyleNet);
    if (engine->gpuIndex < 0) return;
    ncnn::Net* const nets[] = {engine->cartoonNet, engine->vggNet, engine->mtxNet, engine->mtxTmNet,
                               engine->decNet};
    if (simulated) {
      sim = ncnn::testing::create_simulated_device(engine->gpuIndex, g_simulatedDevice);
      if (!sim) {
        engine->gpuIndex = -1;
        return;
      }
      engine->vkdev = sim;
      for (ncnn::Net* net : nets) net->set_vulkan_device(sim);
    }
    for (ncnn::Net* net : nets) net->opt.use_reference_convolution = true;
    engine->load("");
    for (ncnn::Net*& net : other) {
      net = new ncnn::Net;
      net->opt = engine->vggNet->opt;
      net->opt.use_reference_convolution = false;
      net->set_vulkan_device(engine->vkdev);
    }
    swapNetworks();
    engine->loadParamModels();
    current = false;
  }
  ~TwoPathEngine() {
    for (ncnn::Net* net : other) {
      if (net) net->clear();
      delete net;
    }
    if (!sim) return;
    // what the engine holds on the simulated device goes before it, which
    // goes before the engine shuts the GPU instance down
    const ncnn::Option opt = engine->vggNet->opt;
    for (ncnn::Pipeline** p : {&engine->preprocPipeline, &engine->postprocPipeline, &engine->yuvPipeline}) {
      delete *p;
      *p = nullptr;
    }
    for (ncnn::Layer** l : {&engine->interpContent, &engine->interpStyle, &engine->interpDown, &engine->interpUp})
      releaseInterpLayer(*l, opt);
    engine->ClearNet();
    delete sim;
  }
  TwoPathEngine(const TwoPathEngine&) = delete;
  TwoPathEngine& operator=(const TwoPathEngine&) = delete;

  // The engine on the reference shader or the tuned ones; null when there is
  // no suitable GPU.
  StyleNet* use(bool reference) {
    if (engine->gpuIndex < 0) return nullptr;
    if (reference != current) swapNetworks();
    current = reference;
    return engine.get();
  }

 private:
  void swapNetworks() {
    ncnn::Net** const nets[] = {&engine->cartoonNet, &engine->vggNet, &engine->mtxNet,
                                &engine->mtxTmNet, &engine->decNet};
    for (int i = 0; i < 5; ++i) std::swap(*nets[i], other[i]);
  }

  std::unique_ptr<StyleNet> engine;
  ncnn::VulkanDevice* sim = nullptr;
  ncnn::Net* other[5] = {};
  bool current = true;  // the set loaded first, on the reference shader
};

double perCpuSecond(double flops, const ProcessTimes& t) {
  return t.cpu > 0 ? flops * 1e-9 / t.cpu : 0;
}

void printPath(const char* label, const PathRun& run, const FrameFacts& f) {
  const Stages& s = run.stages;
  const ProcessTimes convolution = s.tiles - f.rest - f.other;
  std::printf(
      "  %-8s wall %.2f s, CPU %.2f s, load %s -> %s: %.2f GFLOP per CPU-second\n"
      "           stages wall/CPU s: upload %.3f/%.3f, statistics %.3f/%.3f, tiles %.3f/%.3f, "
      "finish %.3f/%.3f\n"
      "           tile loop: convolution %.3f/%.3f s (%.1f%% of its CPU), tile convolution %.2f "
      "GFLOP per CPU-second\n",
      label, s.total.wall, s.total.cpu, run.loadBefore.c_str(), run.loadAfter.c_str(),
      perCpuSecond(f.statisticsFlops + f.tileFlops, s.total), s.upload.wall, s.upload.cpu,
      s.statistics.wall, s.statistics.cpu, s.tiles.wall, s.tiles.cpu, s.finish.wall, s.finish.cpu,
      convolution.wall, convolution.cpu, s.tiles.cpu > 0 ? 100 * convolution.cpu / s.tiles.cpu : 0,
      perCpuSecond(f.tileFlops, convolution));
}

void BM_Frame(benchmark::State& state, bool cartoon, int width, int height) {
  const ORBIK::Image content = testImage(width, height, 0.0f);
  const ORBIK::Image style = testImage(512, 384, 0.1f);
  ORBIK::Image out(width, height, ORBIK::DEPTH_32F, 3);

  FrameFacts facts;
  PathRun old, tuned;
  for (auto _ : state) {
    TwoPathEngine engine(g_simulated);
    StyleNet* e = engine.use(true);
    if (!e) {
      state.SkipWithError("no suitable GPU");
      break;
    }
    e->scaleFactor = 1.0f;
    e->gain = 1.0f;
    e->lumaWeight = e->chromaWeight = 0.0f;
    countConvolutions(*e, cartoon, width, height, facts);

    // Warm-up frames, then the timed ones next to each other.
    for (bool reference : {true, false}) runFrame(*engine.use(reference), content, style, out);
    for (bool reference : {true, false}) {
      PathRun& run = reference ? old : tuned;
      e = engine.use(reference);
      run.loadBefore = loadAverage();
      run.stages = runFrame(*e, content, style, out);
      run.loadAfter = loadAverage();
    }
    measureTileLoopParts(*e, content, facts);
    state.SetIterationTime(tuned.stages.total.wall);
  }
  if (state.error_occurred()) return;

  const double flops = facts.statisticsFlops + facts.tileFlops;
  const double oldRate = perCpuSecond(flops, old.stages.total);
  const double newRate = perCpuSecond(flops, tuned.stages.total);
  const TileGrid& g = facts.grid;
  state.counters["tiles"] = g.columns * g.rows;
  state.counters["conv_GFLOP"] = flops * 1e-9;
  state.counters["old_CPU_s"] = old.stages.total.cpu;
  state.counters["new_CPU_s"] = tuned.stages.total.cpu;
  state.counters["old_GFLOP/CPU_s"] = oldRate;
  state.counters["new_GFLOP/CPU_s"] = newRate;
  state.counters["new/old"] = oldRate > 0 ? newRate / oldRate : 0;

  std::printf("%s %dx%d: memory figure %d MB, %d x %d tiles of %d x %d",
              facts.cartoon ? "Cartoon" : "Style Transfer", width, height, facts.heapBudget,
              g.columns, g.rows, g.tileWidth, g.tileHeight);
  if (!facts.cartoon) std::printf(", content square %d", facts.contentEdge);
  std::printf("; convolution %.1f GFLOP (statistics %.1f, tiles %.1f)\n", flops * 1e-9,
              facts.statisticsFlops * 1e-9, facts.tileFlops * 1e-9);
  printPath("old", old, facts);
  printPath("new", tuned, facts);
  std::printf(
      "  tile loop, both: other layers %.3f/%.3f s, tile tensors + pre/post-processing + "
      "submissions %.3f/%.3f s\n"
      "  new/old: GFLOP per CPU-second x%.2f, wall x%.2f\n",
      facts.other.wall, facts.other.cpu, facts.rest.wall, facts.rest.cpu,
      oldRate > 0 ? newRate / oldRate : 0,
      tuned.stages.total.wall > 0 ? old.stages.total.wall / tuned.stages.total.wall : 0);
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

int main(int argc, char** argv) {
  // --simulated_device: lavapipe reporting a discrete GPU's common limits
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--simulated_device")
      g_simulated = true;
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  g_simulatedDevice.max_texel_buffer_elements = 1u << 27;
  g_simulatedDevice.max_storage_buffer_range = 0xffffffffu;
  if (g_simulated)
    std::printf("Simulated device: %u texel elements, %u bytes of storage buffer range\n",
                g_simulatedDevice.max_texel_buffer_elements, g_simulatedDevice.max_storage_buffer_range);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
