// Convolution throughput on the default Vulkan device (lavapipe here), beside a
// plain one-output-per-invocation 3x3 shader and the CPU's 256-bit fp32 FMA peak.
//   ncnn_layers_bench --benchmark_counters_tabular=true
#include "command.h"
#include "gpu.h"
#include "layer.h"
#include "layer/vulkan_util.h"
#include "mat.h"
#include "modelbin.h"
#include "option.h"
#include "paramdict.h"
#include "pipeline.h"

#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct ConvShape
{
    int size, inch, outch, kernel;
};

const ConvShape kShapes[] = {
    {512, 64, 64, 3},
    {256, 128, 128, 3},
    {128, 256, 256, 3},
    {1024, 3, 32, 7},
};

double conv_flops(const ConvShape& s)
{
    return 2.0 * s.size * s.size * s.outch * s.inch * s.kernel * s.kernel;
}

struct Gpu
{
    ncnn::VulkanDevice* vkdev = 0;
    ncnn::VkAllocator* blob = 0;
    ncnn::VkAllocator* staging = 0;
    ncnn::Option opt;

    Gpu()
    {
        if (ncnn::create_gpu_instance() != 0)
            return;
        vkdev = ncnn::get_gpu_device();
        if (!vkdev)
            return;
        blob = vkdev->acquire_blob_allocator();
        staging = vkdev->acquire_staging_allocator();
        opt.use_vulkan_compute = true;
        opt.use_fp16_packed = opt.use_fp16_storage = opt.use_fp16_arithmetic = false;
        opt.use_int8_storage = false;
        opt.blob_vkallocator = blob;
        opt.workspace_vkallocator = blob;
        opt.staging_vkallocator = staging;
    }
};

Gpu& gpu()
{
    static Gpu g;
    return g;
}

ncnn::Mat filled(int n, float scale)
{
    ncnn::Mat m(n);
    for (int i = 0; i < n; i++)
        ((float*)m.data)[i] = ((i * 7919 % 1000) - 500) * scale;
    return m;
}

ncnn::VkMat upload_input(const ConvShape& s)
{
    Gpu& g = gpu();
    ncnn::Mat in(s.size, s.size, s.inch);
    for (int q = 0; q < s.inch; q++)
        memcpy(in.channel(q).data, filled(s.size * s.size, 1e-3f).data, (size_t)s.size * s.size * 4);
    ncnn::VkMat in_gpu;
    ncnn::VkCompute cmd(g.vkdev);
    cmd.record_clone(in, in_gpu, g.opt);
    cmd.submit_and_wait();
    return in_gpu;
}

void BM_Convolution(benchmark::State& state)
{
    const ConvShape& s = kShapes[state.range(0)];
    Gpu& g = gpu();
    if (!g.vkdev)
    {
        state.SkipWithError("no Vulkan device");
        return;
    }
    ncnn::Layer* conv = ncnn::create_layer("Convolution");
    conv->vkdev = g.vkdev;
    ncnn::ParamDict pd;
    pd.set(0, s.outch);
    pd.set(1, s.kernel);
    pd.set(4, -233);
    pd.set(5, 1);
    pd.set(6, s.outch * s.inch * s.kernel * s.kernel);
    pd.set(9, 1);
    conv->load_param(pd);
    ncnn::Mat weights[2] = {filled(s.outch * s.inch * s.kernel * s.kernel, 1e-3f), filled(s.outch, 1e-2f)};
    conv->load_model(ncnn::ModelBinFromMatArray(weights));
    conv->create_pipeline(g.opt);
    {
        ncnn::VkTransfer transfer(g.vkdev);
        conv->upload_model(transfer, g.opt);
        transfer.submit_and_wait();
    }
    ncnn::VkMat in = upload_input(s);

    for (auto _ : state)
    {
        ncnn::VkCompute cmd(g.vkdev);
        ncnn::VkMat out;
        if (conv->forward(in, out, cmd, g.opt) != 0 || cmd.submit_and_wait() != 0)
        {
            state.SkipWithError("forward failed");
            break;
        }
    }
    state.counters["GFLOP/s"] = benchmark::Counter(conv_flops(s) / 1e9, benchmark::Counter::kIsIterationInvariantRate);
    conv->destroy_pipeline(g.opt);
    delete conv;
}

// Baseline: one output per invocation, weights read per tap, no blocking.
const char kPlainConv3x3[] = R"(#version 450
layout (local_size_x_id = 233, local_size_y_id = 234, local_size_z_id = 235) in;
layout (binding = 0) readonly buffer bottom_blob { float bottom_data[]; };
layout (binding = 1) writeonly buffer top_blob { float top_data[]; };
layout (binding = 2) readonly buffer weight_blob { float weight_data[]; };
layout (binding = 3) readonly buffer bias_blob { float bias_data[]; };
layout (push_constant) uniform parameter { int w; int h; int c; int cstep; int outc; } p;
void main()
{
    int gx = int(gl_GlobalInvocationID.x);
    int gy = int(gl_GlobalInvocationID.y);
    int gz = int(gl_GlobalInvocationID.z);
    if (gx >= p.w || gy >= p.h || gz >= p.outc)
        return;
    float sum = bias_data[gz];
    for (int q = 0; q < p.c; q++)
        for (int ky = 0; ky < 3; ky++)
            for (int kx = 0; kx < 3; kx++)
            {
                int x = gx + kx - 1;
                int y = gy + ky - 1;
                float v = x >= 0 && x < p.w && y >= 0 && y < p.h ? bottom_data[q * p.cstep + y * p.w + x] : 0.0;
                sum += v * weight_data[((gz * p.c + q) * 3 + ky) * 3 + kx];
            }
    top_data[gz * p.cstep + gy * p.w + gx] = max(sum, 0.0);
}
)";

void BM_PlainConv3x3(benchmark::State& state)
{
    const ConvShape& s = kShapes[state.range(0)];
    Gpu& g = gpu();
    if (!g.vkdev)
    {
        state.SkipWithError("no Vulkan device");
        return;
    }
    std::vector<uint32_t> spirv;
    if (ncnn::compile_spirv_module(kPlainConv3x3, (int)strlen(kPlainConv3x3), g.opt, spirv) != 0)
    {
        state.SkipWithError("shader does not compile");
        return;
    }
    ncnn::Pipeline pipeline(g.vkdev);
    pipeline.set_optimal_local_size_xyz(8, 8, 1);
    pipeline.create(spirv.data(), spirv.size() * 4, std::vector<ncnn::vk_specialization_type>());

    ncnn::VkMat in = upload_input(s);
    ncnn::VkMat weight, bias;
    {
        ncnn::VkTransfer transfer(g.vkdev);
        transfer.record_upload(filled(s.outch * s.inch * 9, 1e-3f), weight, g.opt);
        transfer.record_upload(filled(s.outch, 1e-2f), bias, g.opt);
        transfer.submit_and_wait();
    }
    for (auto _ : state)
    {
        ncnn::VkCompute cmd(g.vkdev);
        ncnn::VkMat out(s.size, s.size, s.outch, 4u, g.blob);
        std::vector<ncnn::vk_constant_type> constants = {ncnn::constant_int(s.size), ncnn::constant_int(s.size),
                                                         ncnn::constant_int(s.inch), ncnn::constant_int((int)in.cstep),
                                                         ncnn::constant_int(s.outch)};
        cmd.record_pipeline(&pipeline, {in, out, weight, bias}, constants, ncnn::dispatch_extent(s.size, s.size, s.outch));
        cmd.submit_and_wait();
    }
    state.counters["GFLOP/s"] = benchmark::Counter(conv_flops(s) / 1e9, benchmark::Counter::kIsIterationInvariantRate);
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

// 256-bit fp32 FMA peak: 10 independent chains a thread, on one core or all.
void BM_FmaPeak(benchmark::State& state)
{
    const int threads = state.range(0) ? (int)state.range(0) : (int)std::thread::hardware_concurrency();
    const long iterations = 20000000;
    std::atomic<float> sink(0.f);
    for (auto _ : state)
    {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; t++)
            pool.emplace_back([&] { sink = sink + fma_loop(iterations); });
        for (std::thread& t : pool)
            t.join();
    }
    const double flops = 2.0 * 8 * 10 * (double)iterations * threads;
    state.counters["GFLOP/s"] = benchmark::Counter(flops / 1e9, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = threads;
}

} // namespace

BENCHMARK(BM_FmaPeak)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Convolution)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PlainConv3x3)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

BENCHMARK_MAIN();
