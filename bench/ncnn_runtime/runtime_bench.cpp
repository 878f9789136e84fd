// GPU runtime throughput on one 1920x1080 planar 3-channel float frame:
// host<->device round trip, an element-wise shader, and memcpy of the same
// frame for scale. Every figure counts the frame's bytes read plus written
// (2 x 24.9 MB per iteration).
#include <benchmark/benchmark.h>

#include <string.h>

#include <vector>

#include "command.h"
#include "gpu.h"
#include "gpu_allocators.h"
#include "mat.h"
#include "option.h"
#include "pipeline.h"

namespace {

// With 3 channels of 4-byte floats the frame is 1920 x 1080 x 3 x 4 = 24,883,200 bytes.
const int kWidth = 1920;
const int kHeight = 1080;

// Each invocation scales one element; those at or beyond p.size return, so a dispatch rounded up
// to whole work groups writes nothing past the buffer.
const char kScaleShader[] = R"(#version 450
layout (binding = 0) readonly buffer src_blob { sfp src_data[]; };
layout (binding = 1) writeonly buffer dst_blob { sfp dst_data[]; };
layout (push_constant) uniform parameter { int size; float scale; } p;
void main()
{
    int gx = int(gl_GlobalInvocationID.x);
    if (gx >= p.size)
        return;
    buffer_st1(dst_data, gx, buffer_ld1(src_data, gx) * afp(p.scale));
}
)";

// Device, pooled allocators and an fp32 option, for the benchmark's lifetime.
struct Gpu : GpuAllocators
{
    // Allocators are acquired only when a device exists; the benchmarks test gpu.vkdev and skip
    // without one.
    Gpu()
    {
        ncnn::create_gpu_instance();
        ncnn::VulkanDevice* dev = ncnn::get_gpu_device();
        if (dev)
            acquire_allocators(dev);
    }
    ~Gpu() { reclaim_allocators(); }
};

// Each value is (i mod 977) / 977, so all lie in [0, 1).
ncnn::Mat frame()
{
    ncnn::Mat m(kWidth, kHeight, 3);
    float* p = m;
    for (size_t i = 0; i < m.total(); i++)
        p[i] = (float)(i % 977) / 977.f;
    return m;
}

// total() counts cstep per channel, so any channel-alignment padding is included in the bytes.
size_t frame_bytes(const ncnn::Mat& m)
{
    return m.total() * m.elemsize;
}

void BM_Memcpy(benchmark::State& state)
{
    ncnn::Mat src = frame();
    ncnn::Mat dst(kWidth, kHeight, 3);
    // DoNotOptimize and ClobberMemory keep the compiler from dropping a copy whose destination is
    // never read.
    for (auto _ : state)
    {
        memcpy(dst.data, src.data, frame_bytes(src));
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
    // Bytes read plus bytes written: two frames per iteration.
    state.SetBytesProcessed((int64_t)state.iterations() * 2 * (int64_t)frame_bytes(src));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UploadDownload(benchmark::State& state)
{
    Gpu gpu;
    if (!gpu.vkdev)
    {
        state.SkipWithError("no vulkan device");
        return;
    }
    ncnn::Mat src = frame();
    ncnn::VkCompute cmd(gpu.vkdev);
    for (auto _ : state)
    {
        ncnn::VkMat device;
        ncnn::Mat back;
        // Host to device and back in one submission; the device Mat is declared inside the loop,
        // so each iteration allocates it again.
        cmd.record_clone(src, device, gpu.opt);
        cmd.record_clone(device, back, gpu.opt);
        cmd.submit_and_wait();
        // Reset so the next iteration records into an empty command.
        cmd.reset();
        benchmark::DoNotOptimize(back.data);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * 2 * (int64_t)frame_bytes(src));
}
BENCHMARK(BM_UploadDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ElementwiseShader(benchmark::State& state)
{
    Gpu gpu;
    if (!gpu.vkdev)
    {
        state.SkipWithError("no vulkan device");
        return;
    }
    std::vector<uint32_t> spirv;
    // The length leaves out the literal's terminating null.
    if (ncnn::compile_spirv_module(kScaleShader, (int)sizeof(kScaleShader) - 1, gpu.opt, spirv) != 0)
    {
        state.SkipWithError("shader does not compile");
        return;
    }
    ncnn::Pipeline pipeline(gpu.vkdev);
    pipeline.set_optimal_local_size_xyz(256, 1, 1);
    // The size is given in bytes, four per SPIR-V word; there are no specialization constants.
    if (pipeline.create(spirv.data(), spirv.size() * 4, std::vector<ncnn::vk_specialization_type>()) != 0)
    {
        state.SkipWithError("pipeline creation failed");
        return;
    }

    ncnn::Mat src = frame();
    ncnn::VkCompute cmd(gpu.vkdev);
    ncnn::VkMat a, b;
    // The upload happens once, before the loop, so iterations time only the shader.
    cmd.record_clone(src, a, gpu.opt);
    cmd.submit_and_wait();
    cmd.reset();
    b.create_like(a, gpu.blob);

    const int size = (int)src.total();
    std::vector<ncnn::vk_constant_type> constants(2);
    // Same order as the shader's push constant block: size, then scale.
    constants[0].i = size;
    constants[1].f = 1.0001f;
    ncnn::Mat dispatch;
    // Only w, h and c are read as the dispatch size: 6,220,800 invocations in groups of 256 gives
    // exactly 24,300 groups.
    dispatch.w = size;
    dispatch.h = 1;
    dispatch.c = 1;
    for (auto _ : state)
    {
        cmd.record_pipeline(&pipeline, {a, b}, constants, dispatch);
        cmd.submit_and_wait();
        cmd.reset();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * 2 * (int64_t)frame_bytes(src));
}
BENCHMARK(BM_ElementwiseShader)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
