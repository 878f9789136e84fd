// Gemm and InnerProduct at the shapes the Style Transfer networks give them,
// with their sums split across invocations, at most 1,024 terms each (new),
// and summed whole by one invocation an output (old, the former form; lavapipe
// stops its loops after 65,535 terms, so its sums above that are short and its
// times flattering).
//
// The statistics network multiplies the 32 x HW content and style features by
// their transposes (HW the features' pixels: a quarter of the square's edge,
// squared; the content square's edge is 720, or 1088 on devices with a memory
// figure from 6001 MB, the style square's 256), maps both 32 x 32 results by
// an InnerProduct of 1024 and multiplies the two; the transform network
// multiplies a tile's 32 x HW features by that 32 x 32 matrix.
//
// Each iteration runs one forward of each form, in alternating order; the
// counters give CPU-milliseconds of the process a forward, the Vulkan driver's
// worker threads included. The summary adds the load average before and after.
//   build/bench/ncnn_layers/gemm_bench [--benchmark_filter=content]
#include "EngineGpu.h"
#include "NetworkShapes.h"
#include "OldNewRuns.h"
#include "ProcessClock.h"
#include "TileGeometry.h"
#include "command.h"
#include "gpu.h"
#include "layer.h"
#include "layer/gemm.h"
#include "layer/innerproduct.h"
#include "mat.h"
#include "modelbin.h"
#include "paramdict.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

EngineGpu g_gpu;

// Y (M x N) = A (M x K) B (K x N); an InnerProduct where inner_product, of K
// inputs and N outputs (M = 1).
struct Shape
{
    Shape(const std::string& _name, bool _inner_product, int _M, int _N, int _K, int _uses)
        : name(_name), inner_product(_inner_product), M(_M), N(_N), K(_K), uses(_uses)
    {
    }

    std::string name;
    bool inner_product;
    int M, N, K;
    int uses; // a frame

    OldNewTimes times; // all timed forwards

    double flops() const { return 2.0 * M * N * K; }
};

ncnn::Mat filled(int w, int h, float scale)
{
    ncnn::Mat m(w, h);
    for (int i = 0; i < w * h; i++)
        ((float*)m.data)[i] = ((i * 7919 % 1000) - 500) * scale;
    return m;
}

// The layer with its sums split (new) or whole (old), its pipeline created and
// its weights uploaded.
LayerPtr make_layer(const Shape& s, bool split)
{
    ncnn::SplitSumLimits limits;
    if (!split)
        limits.span = INT_MAX;
    ncnn::ParamDict pd;
    std::vector<ncnn::Mat> weights;
    LayerPtr layer(ncnn::create_layer(s.inner_product ? "InnerProduct" : "Gemm"), LayerDeleter{&g_gpu.opt});
    if (s.inner_product)
    {
        pd.set(0, s.N);
        pd.set(1, 1);
        pd.set(2, s.N * s.K);
        weights = {filled(s.N * s.K, 1, 1e-3f), filled(s.N, 1, 1e-2f)};
        static_cast<ncnn::InnerProduct*>(layer.get())->split_limits = limits;
    }
    else
    {
        static_cast<ncnn::Gemm*>(layer.get())->split_limits = limits;
    }
    layer->vkdev = g_gpu.engine->vkdev;
    weights.push_back(ncnn::Mat());
    if (layer->load_param(pd) != 0 || layer->load_model(ncnn::ModelBinFromMatArray(weights.data())) != 0
            || layer->create_pipeline(g_gpu.opt) != 0)
        return LayerPtr();
    ncnn::VkTransfer transfer(g_gpu.engine->vkdev);
    if (layer->upload_model(transfer, g_gpu.opt) != 0 || transfer.submit_and_wait() != 0)
        return LayerPtr();
    return layer;
}

// One forward and its wait; the time is added to `total`.
bool forward(const ncnn::Layer& layer, const std::vector<ncnn::VkMat>& in, ProcessTimes& total)
{
    const ProcessTimes start = ProcessTimes::now();
    ncnn::VkCompute cmd(g_gpu.engine->vkdev);
    std::vector<ncnn::VkMat> out(1);
    const int ret = layer.one_blob_only ? layer.forward(in[0], out[0], cmd, g_gpu.opt) : layer.forward(in, out, cmd, g_gpu.opt);
    const bool ok = ret == 0 && cmd.submit_and_wait() == 0;
    total += ProcessTimes::now() - start;
    return ok;
}

double milliseconds(const ProcessTimes& t, int forwards)
{
    return forwards > 0 ? 1e3 * t.cpu / forwards : 0;
}

void BM_Matrix(benchmark::State& state, Shape* shape)
{
    LayerPtr old_layer = make_layer(*shape, false);
    LayerPtr new_layer = make_layer(*shape, true);
    if (!old_layer || !new_layer)
    {
        state.SkipWithError("layer not created");
        return;
    }
    std::vector<ncnn::VkMat> in(shape->inner_product ? 1 : 2);
    {
        ncnn::VkCompute cmd(g_gpu.engine->vkdev);
        if (shape->inner_product)
        {
            cmd.record_clone(filled(shape->K, 1, 1e-3f), in[0], g_gpu.opt);
        }
        else
        {
            cmd.record_clone(filled(shape->K, shape->M, 1e-3f), in[0], g_gpu.opt);
            cmd.record_clone(filled(shape->N, shape->K, 1e-3f), in[1], g_gpu.opt);
        }
        cmd.submit_and_wait();
    }
    OldNewTimes t;
    if (!runOldAndNew(state, [&](bool old, ProcessTimes& total) { return forward(old ? *old_layer : *new_layer, in, total); }, t))
        return;
    shape->times += t;

    const double old_ms = milliseconds(t.oldTime, t.forwards);
    const double new_ms = milliseconds(t.newTime, t.forwards);
    state.counters["uses"] = shape->uses;
    state.counters["GFLOP"] = shape->flops() * 1e-9;
    state.counters["old_CPU_ms"] = old_ms;
    state.counters["new_CPU_ms"] = new_ms;
    state.counters["new/old"] = old_ms > 0 ? new_ms / old_ms : 0;
}

// Forwards of a shape per form: about 0.3 GFLOP, an even number from 4 to 64.
int iterations_for(double flops)
{
    const int n = std::max(4, std::min(64, (int)std::ceil(0.3 / (flops * 1e-9))));
    return n + n % 2;
}

void print_summary(const std::vector<Shape>& shapes)
{
    printf("\nCPU-milliseconds a forward, old (one invocation an output) and new (split sums)\n");
    printf("  %-44s %4s %8s %9s %9s %7s\n", "shape", "uses", "GFLOP", "old", "new", "new/old");
    for (const Shape& s : shapes)
    {
        if (s.times.forwards == 0)
            continue;
        const double old_ms = milliseconds(s.times.oldTime, s.times.forwards);
        const double new_ms = milliseconds(s.times.newTime, s.times.forwards);
        printf("  %-44s %4d %8.3f %9.2f %9.2f %7.2f\n", s.name.c_str(), s.uses, s.flops() * 1e-9, old_ms, new_ms,
               old_ms > 0 ? new_ms / old_ms : 0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!initializeTabularBenchmarks(argc, argv) || !g_gpu.create())
        return 1;

    // an interior Style Transfer tile of a 1280x720 frame
    const TileGrid grid = engineTileGrid(*g_gpu.engine, false, 1280, 720);
    const TileRect tile = tileRect(grid, std::min(1, grid.columns - 1), std::min(1, grid.rows - 1));
    const int tile_pixels = (tile.inWidth / 4) * (tile.inHeight / 4);
    const int style_pixels = (g_gpu.engine->styleWidth / 4) * (g_gpu.engine->styleHeight / 4);
    char tile_name[80];
    snprintf(tile_name, sizeof tile_name, "tile_transform_%dx%d", tile.inWidth / 4, tile.inHeight / 4);

    std::vector<Shape> shapes = {
        {"content_statistics_1088", false, 32, 32, 272 * 272, 1},
        {"content_statistics_720", false, 32, 32, 180 * 180, 1},
        {"style_statistics", false, 32, 32, style_pixels, 1},
        {"statistics_inner_product", true, 1, 1024, 1024, 2},
        {"statistics_product", false, 32, 32, 32, 1},
        {tile_name, false, 32, tile_pixels, 32, grid.columns * grid.rows},
    };

    for (Shape& s : shapes)
    {
        benchmark::RegisterBenchmark(s.name.c_str(), BM_Matrix, &s)
            ->Iterations(iterations_for(s.flops()))
            ->UseRealTime()
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMillisecond);
    }

    runBenchmarks([&] { print_summary(shapes); });

    benchmark::Shutdown();
    g_gpu.destroy();
    return 0;
}
