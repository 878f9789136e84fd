// Every distinct convolution shape of the five networks, on the baseline
// convolution shaders (old) and the tuned ones (new) side by side, beside the
// CPU's 256-bit fp32 FMA peak measured in the same run.
//
// The shapes come from the networks' definitions and the engine's tile rule on
// this device: the convolutions of one interior tile of a 1280x720 frame in each
// mode, and those of the Style Transfer statistics network on the content and
// style features it is given once a frame. A shape is input w x h x channels,
// output channels, kernel, stride, dilation and the pads as applied; "uses" is
// how often it runs per tile (per frame for the statistics).
//
// Each iteration runs one forward of the old layer and one of the new, in
// alternating order; the counters give GFLOP (direct convolution) per CPU-second
// of the process, the Vulkan driver's worker threads included. The summary adds
// each group's total and the load average before and after.
// With --old_shuffles the old layer is the tuned one with subgroup operations
// allowed (weights shared by shuffles) and the new one has the engine's options.
//   build/bench/ncnn_layers/ncnn_layers_bench [--old_shuffles] [--benchmark_filter=cartoon]
#include "EngineGpu.h"
#include "NetworkShapes.h"
#include "OldNewRuns.h"
#include "ProcessClock.h"
#include "StyleNet.h"
#include "TileGeometry.h"
#include "command.h"
#include "gpu.h"
#include "layer.h"
#include "layer/convolution.h"
#include "mat.h"
#include "modelbin.h"
#include "net.h"
#include "option.h"
#include "paramdict.h"

#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Forwards of a shape per path: enough for this much work, an even number (both
// orders equally often) from 2 to kMaxIterations.
const double kTargetGflop = 6.0;
const int kMaxIterations = 64;

int iterations_for(double flops)
{
    const int n = std::max(2, std::min(kMaxIterations, (int)std::ceil(kTargetGflop / (flops * 1e-9))));
    return n + n % 2;
}

struct Shape
{
    std::string group;
    std::string name;
    ConvolutionRun run; // its first run; the layer of the parsed network
    int uses = 0;

    OldNewTimes times; // all timed forwards
};

struct Group
{
    std::string key, title;
};

EngineGpu g_gpu;
bool g_old_shuffles = false;

ncnn::Mat filled(int n, float scale)
{
    ncnn::Mat m(n);
    for (int i = 0; i < n; i++)
        ((float*)m.data)[i] = ((i * 7919 % 1000) - 500) * scale;
    return m;
}

// The engine's option on the tuned convolution shaders (new), and for old on
// the reference shader or (--old_shuffles) with subgroup operations allowed.
ncnn::Option option_of(bool old)
{
    ncnn::Option opt = g_gpu.opt;
    if (g_old_shuffles)
        opt.use_subgroup_ops = old;
    else
        opt.use_reference_convolution = old;
    return opt;
}

// A layer with the network layer's parameters and made-up weights, its pipeline
// created under the option.
ncnn::Layer* make_layer(const ncnn::Convolution& net_layer, const ncnn::Option& opt)
{
    ncnn::ParamDict pd;
    pd.set(0, net_layer.num_output);
    pd.set(1, net_layer.kernel_w);
    pd.set(11, net_layer.kernel_h);
    pd.set(2, net_layer.dilation_w);
    pd.set(12, net_layer.dilation_h);
    pd.set(3, net_layer.stride_w);
    pd.set(13, net_layer.stride_h);
    pd.set(4, net_layer.pad_left);
    pd.set(15, net_layer.pad_right);
    pd.set(14, net_layer.pad_top);
    pd.set(16, net_layer.pad_bottom);
    pd.set(18, net_layer.pad_value);
    pd.set(5, net_layer.bias_term);
    pd.set(6, net_layer.weight_data_size);
    pd.set(9, net_layer.activation_type);
    if (!net_layer.activation_params.empty())
        pd.set(10, net_layer.activation_params);

    ncnn::Layer* layer = ncnn::create_layer("Convolution");
    layer->vkdev = g_gpu.engine->vkdev;
    const ncnn::Mat weights[2] = {filled(net_layer.weight_data_size, 1e-3f), filled(net_layer.num_output, 1e-2f)};
    if (layer->load_param(pd) != 0 || layer->load_model(ncnn::ModelBinFromMatArray(weights)) != 0)
    {
        delete layer;
        return 0;
    }
    if (layer->create_pipeline(opt) != 0)
    {
        delete layer;
        return 0;
    }
    ncnn::VkTransfer transfer(g_gpu.engine->vkdev);
    layer->upload_model(transfer, opt);
    transfer.submit_and_wait();
    return layer;
}

// One forward under the option and its wait; the time is added to `total`.
bool forward(const ncnn::Layer& layer, const ncnn::Option& opt, const ncnn::VkMat& in, ProcessTimes& total)
{
    const ProcessTimes start = ProcessTimes::now();
    ncnn::VkCompute cmd(g_gpu.engine->vkdev);
    ncnn::VkMat out;
    const bool ok = layer.forward(in, out, cmd, opt) == 0 && cmd.submit_and_wait() == 0;
    total += ProcessTimes::now() - start;
    return ok;
}

double gflop_per_cpu_second(double flops, int forwards, const ProcessTimes& t)
{
    return t.cpu > 0 ? flops * 1e-9 * forwards / t.cpu : 0;
}

void BM_Convolution(benchmark::State& state, Shape* shape)
{
    const ncnn::Convolution& net_layer = *shape->run.layer;
    const ncnn::Option old_opt = option_of(true), new_opt = option_of(false);
    LayerPtr old_layer(make_layer(net_layer, old_opt), LayerDeleter{&old_opt});
    LayerPtr new_layer(make_layer(net_layer, new_opt), LayerDeleter{&new_opt});
    if (!old_layer || !new_layer)
    {
        state.SkipWithError("layer not created");
        return;
    }
    const BlobShape& s = shape->run.in;
    ncnn::VkMat in;
    {
        ncnn::Mat host = filled(s.w * s.h * s.c, 1e-3f).reshape(s.w, s.h, s.c);
        ncnn::VkCompute cmd(g_gpu.engine->vkdev);
        cmd.record_clone(host, in, g_gpu.opt);
        cmd.submit_and_wait();
    }
    OldNewTimes t;
    if (!runOldAndNew(state, [&](bool old, ProcessTimes& total) { return forward(old ? *old_layer : *new_layer, old ? old_opt : new_opt, in, total); }, t))
        return;
    shape->times += t;

    const double flops = shape->run.flops();
    const double old_rate = gflop_per_cpu_second(flops, t.forwards, t.oldTime);
    const double new_rate = gflop_per_cpu_second(flops, t.forwards, t.newTime);
    state.counters["uses"] = shape->uses;
    state.counters["GFLOP"] = flops * 1e-9;
    state.counters["old_GFLOP/CPU_s"] = old_rate;
    state.counters["new_GFLOP/CPU_s"] = new_rate;
    state.counters["new/old"] = old_rate > 0 ? new_rate / old_rate : 0;
}

__attribute__((target("avx2,fma"))) float fma_loop(long iterations)
{
    __m256 a[10];
    for (int i = 0; i < 10; i++)
        a[i] = _mm256_set1_ps(0.001f * i);
    const __m256 m = _mm256_set1_ps(0.999999f), c = _mm256_set1_ps(1e-7f);
    for (long n = 0; n < iterations; n++)
    {
#pragma GCC unroll 10
        for (int i = 0; i < 10; i++)
            a[i] = _mm256_fmadd_ps(a[i], m, c);
    }
    __m256 s = a[0];
    for (int i = 1; i < 10; i++)
        s = _mm256_add_ps(s, a[i]);
    float out[8];
    _mm256_storeu_ps(out, s);
    return out[0];
}

struct FmaPeak
{
    double per_cpu_second = 0; // GFLOP per CPU-second
    double per_second = 0;     // GFLOP per wall second
};
FmaPeak g_fma[2]; // one thread, all threads

// 256-bit fp32 FMA peak: 10 independent chains a thread, on one core or all.
void BM_FmaPeak(benchmark::State& state)
{
    const int threads = state.range(0) ? (int)state.range(0) : (int)std::thread::hardware_concurrency();
    const long iterations = 20000000;
    std::atomic<float> sink(0.f);
    const ProcessTimes start = ProcessTimes::now();
    for (auto _ : state)
    {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; t++)
            pool.emplace_back([&] { sink = sink + fma_loop(iterations); });
        for (std::thread& t : pool)
            t.join();
    }
    const ProcessTimes spent = ProcessTimes::now() - start;
    const double gflop = 2.0 * 8 * 10 * (double)iterations * threads * (double)state.iterations() * 1e-9;
    FmaPeak& peak = g_fma[state.range(0) ? 0 : 1];
    peak.per_cpu_second = spent.cpu > 0 ? gflop / spent.cpu : 0;
    peak.per_second = spent.wall > 0 ? gflop / spent.wall : 0;
    state.counters["threads"] = threads;
    state.counters["GFLOP/CPU_s"] = peak.per_cpu_second;
    state.counters["GFLOP/s"] = peak.per_second;
}

std::string shape_name(const ConvolutionRun& r)
{
    const ncnn::Convolution& c = *r.layer;
    char text[160];
    snprintf(text, sizeof text, "%dx%dx%d->%d/k%dx%d_s%dx%d_d%dx%d_p%d.%d.%d.%d", r.in.w, r.in.h, r.in.c, r.out.c,
             c.kernel_w, c.kernel_h, c.stride_w, c.stride_h, c.dilation_w, c.dilation_h, r.pads[0], r.pads[1],
             r.pads[2], r.pads[3]);
    return text;
}

// The distinct shapes of the runs, in order of first appearance, with their uses.
void add_shapes(const std::string& group, const std::vector<ConvolutionRun>& runs, std::vector<Shape>& shapes)
{
    for (const ConvolutionRun& run : runs)
    {
        const std::string name = shape_name(run);
        auto same = std::find_if(shapes.begin(), shapes.end(),
                                 [&](const Shape& s) { return s.group == group && s.name == name; });
        if (same != shapes.end())
        {
            same->uses++;
            continue;
        }
        Shape s;
        s.group = group;
        s.name = name;
        s.run = run;
        s.uses = 1;
        shapes.push_back(s);
    }
}

// An interior tile of the 1280x720 frame in the mode.
TileRect interior_tile(bool cartoon, TileGrid& grid)
{
    grid = engineTileGrid(*g_gpu.engine, cartoon, 1280, 720);
    return tileRect(grid, std::min(1, grid.columns - 1), std::min(1, grid.rows - 1));
}

// Per shape and per group: GFLOP per CPU-second old and new, new/old, and the
// share of one core's FMA peak.
void print_summary(const std::vector<Group>& groups, const std::vector<Shape>& shapes)
{
    const double peak = g_fma[0].per_cpu_second;
    if (peak > 0)
        printf("\nFMA peak: 1 thread %.1f GFLOP per CPU-second; %d threads %.1f GFLOP/s (%.1f per CPU-second)\n",
               peak, (int)std::thread::hardware_concurrency(), g_fma[1].per_second, g_fma[1].per_cpu_second);
    printf("\nold, new: GFLOP per CPU-second on the %s and the tuned shaders; %%pk: of one core's FMA peak\n",
           g_old_shuffles ? "tuned shaders sharing weights by subgroup shuffles" : "baseline");
    for (const Group& g : groups)
    {
        double flops = 0, old_cpu = 0, new_cpu = 0;
        for (const Shape& s : shapes)
        {
            if (s.group != g.key || s.times.forwards == 0)
                continue;
            if (old_cpu == 0)
                printf("\n%s\n  %-46s %4s %8s %9s %9s %7s %7s %7s\n", g.title.c_str(), "shape", "uses", "GFLOP",
                       "old", "new", "new/old", "old %pk", "new %pk");
            const double old_rate = gflop_per_cpu_second(s.run.flops(), s.times.forwards, s.times.oldTime);
            const double new_rate = gflop_per_cpu_second(s.run.flops(), s.times.forwards, s.times.newTime);
            printf("  %-46s %4d %8.3f %9.2f %9.2f %7.2f %7.1f %7.1f\n", s.name.c_str(), s.uses, s.run.flops() * 1e-9,
                   old_rate, new_rate, old_rate > 0 ? new_rate / old_rate : 0, peak > 0 ? 100 * old_rate / peak : 0,
                   peak > 0 ? 100 * new_rate / peak : 0);
            flops += s.uses * s.run.flops();
            old_cpu += s.uses * s.times.oldTime.cpu / s.times.forwards;
            new_cpu += s.uses * s.times.newTime.cpu / s.times.forwards;
        }
        if (old_cpu <= 0 || new_cpu <= 0)
            continue;
        printf("  %-46s %4s %8.3f %9.2f %9.2f %7.2f %7.1f %7.1f\n", "all, by uses (CPU-s: old, new)", "", flops * 1e-9,
               flops * 1e-9 / old_cpu, flops * 1e-9 / new_cpu, old_cpu / new_cpu,
               peak > 0 ? 100 * flops * 1e-9 / old_cpu / peak : 0, peak > 0 ? 100 * flops * 1e-9 / new_cpu / peak : 0);
        printf("  CPU-seconds of all uses: old %.2f, new %.2f\n", old_cpu, new_cpu);
    }
}

} // namespace

int main(int argc, char** argv)
{
    int kept = 1;
    for (int i = 1; i < argc; i++)
    {
        if (std::string(argv[i]) == "--old_shuffles")
            g_old_shuffles = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (!initializeTabularBenchmarks(argc, argv) || !g_gpu.create())
        return 1;

    ParsedNetworks parsed;
    if (!parsed.ok())
    {
        fprintf(stderr, "network definition not parsed\n");
        g_gpu.destroy();
        return 1;
    }
    const StyleNetworks nets = parsed.networks();

    std::vector<Group> groups;
    std::vector<Shape> shapes;
    char title[200];
    for (bool mode_cartoon : {true, false})
    {
        TileGrid grid;
        const TileRect t = interior_tile(mode_cartoon, grid);
        const char* key = mode_cartoon ? "cartoon_tile" : "style_tile";
        snprintf(title, sizeof title, "%s tile of %d x %d input pixels (1280x720 frame, %d x %d tiles of %d x %d)",
                 mode_cartoon ? "Cartoon" : "Style Transfer", t.inWidth, t.inHeight, grid.columns, grid.rows,
                 grid.tileWidth, grid.tileHeight);
        groups.push_back({key, title});
        add_shapes(key, tileConvolutions(nets, mode_cartoon, t.inWidth, t.inHeight), shapes);
    }
    const StyleNet& e = *g_gpu.engine;
    const BlobShape cf = {e.contentWidth / 4, e.contentHeight / 4, 256};
    const BlobShape sf = {e.styleWidth / 4, e.styleHeight / 4, 256};
    snprintf(title, sizeof title, "Style Transfer statistics (content features %d x %d, style features %d x %d)", cf.w,
             cf.h, sf.w, sf.h);
    groups.push_back({"style_stats", title});
    add_shapes("style_stats", convolutionRuns(*nets.mtxTm, {{"cf", cf}, {"sf", sf}}), shapes);

    printf("Device memory figure %d MB\n", e.heapBudget);
    for (const Group& g : groups)
        printf("%s\n", g.title.c_str());

    benchmark::RegisterBenchmark("FmaPeak", BM_FmaPeak)
        ->Arg(1)
        ->Arg(0)
        ->Iterations(3)
        ->UseRealTime()
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
    for (Shape& s : shapes)
    {
        benchmark::RegisterBenchmark((s.group + "/" + s.name).c_str(), BM_Convolution, &s)
            ->Iterations(iterations_for(s.run.flops()))
            ->UseRealTime()
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMillisecond);
    }

    runBenchmarks([&] { print_summary(groups, shapes); });

    benchmark::Shutdown();
    g_gpu.destroy();
    return 0;
}
