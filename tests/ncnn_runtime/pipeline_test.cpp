/*
 * Exercises the GPU compute path end to end on the device that GpuFixture provides through vkdev,
 * opt and blob. GLSL text is compiled to SPIR-V, reflected for bindings, push constants and
 * specialization constants, and built into a Pipeline whose local size is set before create. Work
 * is recorded on a VkCompute as upload clones, record_pipeline dispatches and a download clone,
 * then run by submit_and_wait; a second batch on the same command needs reset first. Results are
 * checked element by element against host arithmetic, and invalid shaders, bindings or dispatch
 * sizes must be refused with a logged message.
 */
#include "command.h"
#include "gpu_fixture.h"
#include "gpu.h"
#include "mat.h"
#include "option.h"
#include "pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

class PipelineFixture : public GpuFixture
{
protected:
    // Uses EXPECT rather than ASSERT, so a compile failure is reported but the (empty) vector
    // still reaches the caller, whose later checks then fail.
    std::vector<uint32_t> compile(const char* text)
    {
        std::vector<uint32_t> spirv;
        EXPECT_EQ(ncnn::compile_spirv_module(text, (int)strlen(text), opt, spirv), 0);
        return spirv;
    }

    ncnn::ShaderInfo reflect(const char* text)
    {
        std::vector<uint32_t> spirv = compile(text);
        ncnn::ShaderInfo si;
        // The size argument is in bytes, so the word count is multiplied by four.
        EXPECT_EQ(ncnn::resolve_shader_info(spirv.data(), spirv.size() * 4, si), 0);
        return si;
    }

    // A pipeline of the shader with local size (local_x, 1, 1); created
    // state checked by the caller through pipeline().
    std::unique_ptr<ncnn::Pipeline> make_pipeline(const char* text, int local_x, const std::vector<ncnn::vk_specialization_type>& specs)
    {
        std::vector<uint32_t> spirv = compile(text);
        std::unique_ptr<ncnn::Pipeline> pipeline(new ncnn::Pipeline(vkdev));
        // Set before create so the pipeline is built with this local size; the dispatch tests rely
        // on it winning even when the shader declares another size.
        pipeline->set_optimal_local_size_xyz(local_x, 1, 1);
        EXPECT_EQ(pipeline->create(spirv.data(), spirv.size() * 4, specs), 0);
        return pipeline;
    }
};

// out[i] = in[i] * scale + bias, for i < n; bias is a specialization constant
const char kScaleShader[] = R"(#version 450
layout (constant_id = 0) const float bias = 0;
layout (binding = 0) readonly buffer in_blob { sfp in_data[]; };
layout (binding = 1) writeonly buffer out_blob { sfp out_data[]; };
layout (push_constant) uniform parameter
{
    int n;
    float scale;
} p;
void main()
{
    int gx = int(gl_GlobalInvocationID.x);
    if (gx >= p.n)
        return;
    buffer_st1(out_data, gx, buffer_ld1(in_data, gx) * afp(p.scale) + afp(bias));
}
)";

// data[i] += 1 for i < n, in place
const char kIncrementShader[] = R"(#version 450
layout (binding = 0) buffer data_blob { float data[]; };
layout (push_constant) uniform parameter { int n; } p;
void main()
{
    int gx = int(gl_GlobalInvocationID.x);
    if (gx >= p.n)
        return;
    data[gx] = data[gx] + 1.0;
}
)";

// data[i] = i over a 2-D dispatch, i flattened with gl_WorkGroupSize; the
// local size is declared either through specialization ids or as a fixed
// size that the pipeline overrides
const char kFlatIndexSpecShader[] = R"(#version 450
layout (local_size_x_id = 233, local_size_y_id = 234, local_size_z_id = 235) in;
layout (binding = 0) writeonly buffer data_blob { float data[]; };
layout (push_constant) uniform parameter { int n; } p;
void main()
{
    int i = int(gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * gl_NumWorkGroups.x * gl_WorkGroupSize.x);
    if (i >= p.n)
        return;
    data[i] = float(i);
}
)";

// Uses the literal 64 where the other shader uses gl_WorkGroupSize.x, matching the local size the
// test gives the pipeline; the flat index is right only if 64 invocations per group really run.
const char kFlatIndexFixedShader[] = R"(#version 450
layout (local_size_x = 4) in;
layout (binding = 0) writeonly buffer data_blob { float data[]; };
layout (push_constant) uniform parameter { int n; } p;
void main()
{
    int i = int(gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * gl_NumWorkGroups.x * 64u);
    if (i >= p.n)
        return;
    data[i] = float(i);
}
)";

// Push constants in the order the shaders' parameter blocks declare them: n as an int, then scale
// as a float.
std::vector<ncnn::vk_constant_type> constants(int n, float scale)
{
    std::vector<ncnn::vk_constant_type> c(2);
    c[0].i = n;
    c[1].f = scale;
    return c;
}

// Only the extents are set and no data is allocated; record_pipeline takes w, h and c as the
// invocation counts in x, y and z, as the pending_dispatch_total checks below show.
ncnn::Mat dispatch_size(int w)
{
    ncnn::Mat m;
    m.w = w;
    m.h = 1;
    m.c = 1;
    return m;
}

// Both storage buffers reflect as binding type 1 (texel samplers show as 4 in a later test); n and
// scale make two push constants, and bias is the one specialization constant.
TEST_F(PipelineFixture, ReflectsBindingsAndPushConstants)
{
    const ncnn::ShaderInfo si = reflect(kScaleShader);
    EXPECT_EQ(si.binding_count, 2);
    EXPECT_EQ(si.binding_types[0], 1);
    EXPECT_EQ(si.binding_types[1], 1);
    EXPECT_EQ(si.push_constant_count, 2);
    EXPECT_EQ(si.specialization_count, 1);
}

TEST_F(PipelineFixture, DispatchCoversARaggedSizeAndTheGuardHolds)
{
    std::vector<ncnn::vk_specialization_type> specs(1);
    specs[0].f = 0.25f;
    std::unique_ptr<ncnn::Pipeline> pipeline = make_pipeline(kScaleShader, 64, specs);
    ASSERT_NE(pipeline->pipeline(), (VkPipeline)0);
    ASSERT_EQ(pipeline->local_size_x(), 64u);

    // 1000 = 15*64 + 40, so the last work group has 24 invocations past n that the shader's guard
    // must stop.
    const int n = 1000; // not a multiple of 64
    // Both tensors are longer than n and out is pre-filled with -7, so any write at or past n
    // would show in the tail check.
    const int padded = 1100;
    ncnn::Mat in(padded);
    ncnn::Mat out(padded);
    for (int i = 0; i < padded; i++)
    {
        in[i] = (float)i;
        out[i] = -7.f;
    }

    ncnn::VkCompute cmd(vkdev);
    ncnn::VkMat in_gpu, out_gpu;
    cmd.record_clone(in, in_gpu, opt);
    cmd.record_clone(out, out_gpu, opt);
    std::vector<ncnn::VkMat> bindings = {in_gpu, out_gpu};
    cmd.record_pipeline(pipeline.get(), bindings, constants(n, 2.f), dispatch_size(n));
    // Counts work groups: ceil(1000 / 64) = 16, i.e. 1024 invocations.
    EXPECT_EQ(cmd.pending_dispatch_total(), 16u); // ceil(1000 / 64)
    ncnn::Mat result;
    cmd.record_clone(out_gpu, result, opt);
    ASSERT_EQ(cmd.submit_and_wait(), 0);

    for (int i = 0; i < n; i++)
        ASSERT_EQ(result[i], i * 2.f + 0.25f) << i;
    for (int i = n; i < padded; i++)
        ASSERT_EQ(result[i], -7.f) << i;
}

TEST_F(PipelineFixture, DependentDispatchesInOneSubmissionSeeEachOther)
{
    std::vector<ncnn::vk_specialization_type> specs(1);
    specs[0].f = 0.f;
    std::unique_ptr<ncnn::Pipeline> scale_pipeline = make_pipeline(kScaleShader, 32, specs);
    std::unique_ptr<ncnn::Pipeline> increment_pipeline = make_pipeline(kIncrementShader, 32, std::vector<ncnn::vk_specialization_type>());
    ASSERT_NE(scale_pipeline->pipeline(), (VkPipeline)0);
    ASSERT_NE(increment_pipeline->pipeline(), (VkPipeline)0);

    // 4099 is not a multiple of the local size 32, so every dispatch also ends on a partial group.
    const int n = 4099;
    ncnn::Mat a(n);
    for (int i = 0; i < n; i++)
        a[i] = (float)(i % 97);

    // a -> b = 3a -> b += 1 (x5) -> c = 2b, then again after a mid-way
    // submit: the second half reads what the first half left on the device
    ncnn::VkCompute cmd(vkdev);
    // a_gpu is left empty for record_clone to fill, while b and c are allocated from blob up front
    // because only the shaders write them.
    ncnn::VkMat a_gpu, b_gpu(n, 4u, blob), c_gpu(n, 4u, blob);
    cmd.record_clone(a, a_gpu, opt);
    cmd.record_pipeline(scale_pipeline.get(), {a_gpu, b_gpu}, constants(n, 3.f), dispatch_size(n));
    std::vector<ncnn::vk_constant_type> count(1);
    count[0].i = n;
    for (int k = 0; k < 5; k++)
        cmd.record_pipeline(increment_pipeline.get(), {b_gpu}, count, dispatch_size(n));
    cmd.record_pipeline(scale_pipeline.get(), {b_gpu, c_gpu}, constants(n, 2.f), dispatch_size(n));
    ncnn::Mat first;
    cmd.record_clone(c_gpu, first, opt);
    ASSERT_EQ(cmd.submit_and_wait(), 0);
    // Reset before recording again after a submit; device buffers keep their contents across it,
    // which the second half relies on.
    ASSERT_EQ(cmd.reset(), 0);

    cmd.record_pipeline(increment_pipeline.get(), {c_gpu}, count, dispatch_size(n));
    ncnn::Mat second;
    cmd.record_clone(c_gpu, second, opt);
    ASSERT_EQ(cmd.submit_and_wait(), 0);

    for (int i = 0; i < n; i++)
    {
        // e.g. i = 98: (1*3 + 5)*2 = 16 after the first submit, 17 after the second.
        const float expected = ((i % 97) * 3.f + 5.f) * 2.f;
        ASSERT_EQ(first[i], expected) << i;
        ASSERT_EQ(second[i], expected + 1.f) << i;
    }
}

TEST_F(PipelineFixture, PipelineLocalSizeWinsAndShowsInWorkGroupSize)
{
    const char* const shaders[] = {kFlatIndexSpecShader, kFlatIndexFixedShader};
    for (const char* shader : shaders)
    {
        // Both the specialization-id shader and the fixed local_size_x = 4 shader must come out
        // with local size 64 from the pipeline.
        std::unique_ptr<ncnn::Pipeline> pipeline = make_pipeline(shader, 64, std::vector<ncnn::vk_specialization_type>());
        ASSERT_NE(pipeline->pipeline(), (VkPipeline)0);
        ASSERT_EQ(pipeline->local_size_x(), 64u);

        const int rows = 5;
        // 5 rows of 192 invocations is 960; n = 950 leaves the last 10 of the final row to the
        // guard.
        const int n = 64 * 3 * rows - 10;
        ncnn::VkMat data(n, 4u, blob);
        ncnn::Mat dispatch;
        dispatch.w = 64 * 3;
        dispatch.h = rows;
        dispatch.c = 1;
        std::vector<ncnn::vk_constant_type> count(1);
        count[0].i = n;
        ncnn::VkCompute cmd(vkdev);
        cmd.record_pipeline(pipeline.get(), {data}, count, dispatch);
        // 192 / 64 = 3 groups across, times 5 rows, gives 15 work groups.
        EXPECT_EQ(cmd.pending_dispatch_total(), (uint64_t)(3 * rows));
        ncnn::Mat result;
        cmd.record_clone(data, result, opt);
        ASSERT_EQ(cmd.submit_and_wait(), 0);
        for (int i = 0; i < n; i++)
            ASSERT_EQ(result[i], (float)i) << i;
    }
}

TEST_F(PipelineFixture, LocalSizeIsReducedAndRoundedToTheSubgroup)
{
    ncnn::Pipeline pipeline(vkdev);
    // 32x32 is 1024 invocations; the result must fit the device limit, and stays as asked when the
    // limit is at least 1024.
    pipeline.set_optimal_local_size_xyz(32, 32, 1);
    const uint32_t max_inv = vkdev->info.max_workgroup_invocations();
    EXPECT_LE(pipeline.local_size_x() * pipeline.local_size_y() * pipeline.local_size_z(), max_inv);
    if (max_inv >= 1024)
    {
        EXPECT_EQ(pipeline.local_size_x(), 32u);
        EXPECT_EQ(pipeline.local_size_y(), 32u);
    }

    const uint32_t subgroup = vkdev->info.subgroup_size();
    // Tiny, ragged, zero and far too large requests; after each, x is at least 1 and the product
    // is a multiple of the subgroup size within the bound below.
    const int requests[][3] = {{3, 1, 1}, {5, 3, 1}, {1, 1, 1}, {7, 7, 7}, {0, 0, 0}, {4096, 4096, 4096}};
    for (const auto& r : requests)
    {
        pipeline.set_optimal_local_size_xyz(r[0], r[1], r[2]);
        const uint32_t x = pipeline.local_size_x(), y = pipeline.local_size_y(), z = pipeline.local_size_z();
        EXPECT_EQ((x * y * z) % subgroup, 0u) << r[0] << "," << r[1] << "," << r[2];
        EXPECT_GE(x, 1u);
        // The bound is the larger of the two because rounding up to a whole subgroup can pass the
        // invocation limit.
        EXPECT_LE(x * y * z, std::max(max_inv, subgroup));
    }
}

// out[i] = a[i] + b[i].x + 2 b[i].y + 4 b[i].z + 8 b[i].w + c[0], for i < n: a
// and c read through one-component texel views, b through a four-component one
const char kTexelShader[] = R"(#version 450
layout (binding = 0) uniform samplerBuffer a_blob;
layout (binding = 1) uniform samplerBuffer b_blob;
layout (binding = 2) uniform samplerBuffer c_blob;
layout (binding = 3) writeonly buffer out_blob { float out_data[]; };
layout (push_constant) uniform parameter { int n; } p;
void main()
{
    int gx = int(gl_GlobalInvocationID.x);
    if (gx >= p.n)
        return;
    vec4 b = texelFetch(b_blob, gx);
    out_data[gx] = texelFetch(a_blob, gx).r + b.x + 2.0 * b.y + 4.0 * b.z + 8.0 * b.w + texelFetch(c_blob, 0).r;
}
)";

TEST_F(PipelineFixture, TexelBufferBindingsReadOneAndFourComponentElements)
{
    // Skipped where the device lacks fp32 uniform texel buffers.
    if (!vkdev->info.support_uniform_texel_buffer())
        GTEST_SKIP() << "no fp32 uniform texel buffers";
    const ncnn::ShaderInfo si = reflect(kTexelShader);
    ASSERT_EQ(si.binding_count, 4);
    // The three samplerBuffer bindings reflect as type 4, the output storage buffer as 1.
    EXPECT_EQ(si.binding_types[0], 4);
    EXPECT_EQ(si.binding_types[1], 4);
    EXPECT_EQ(si.binding_types[2], 4);
    EXPECT_EQ(si.binding_types[3], 1);
    std::unique_ptr<ncnn::Pipeline> pipeline = make_pipeline(kTexelShader, 64, std::vector<ncnn::vk_specialization_type>());
    ASSERT_NE(pipeline->pipeline(), (VkPipeline)0);

    const int n = 333;
    // b has elemsize 16 and elempack 4, four floats per element read as one vec4 texel; c holds
    // the single value added to every output.
    ncnn::Mat a(n), b(n, (size_t)16u, 4), c(1);
    for (int i = 0; i < n; i++)
    {
        a[i] = (float)(i * 16);
        for (int k = 0; k < 4; k++)
            ((float*)b.data)[i * 4 + k] = (float)((i + k) % 2);
    }
    c[0] = 0.5f;

    // a small tensor first, so that a and b start past the block's beginning
    ncnn::VkMat first(5, 4u, blob);
    ncnn::VkCompute cmd(vkdev);
    ncnn::VkMat a_gpu, b_gpu, c_gpu, out_gpu(n, 4u, blob);
    cmd.record_clone(a, a_gpu, opt);
    cmd.record_clone(b, b_gpu, opt);
    cmd.record_clone(c, c_gpu, opt);
    ASSERT_NE(a_gpu.buffer_offset(), 0u);
    ASSERT_EQ(b_gpu.elempack, 4);
    std::vector<ncnn::vk_constant_type> count(1);
    count[0].i = n;
    cmd.record_pipeline(pipeline.get(), {a_gpu, b_gpu, c_gpu, out_gpu}, count, dispatch_size(n));
    ncnn::Mat result;
    cmd.record_clone(out_gpu, result, opt);
    ASSERT_EQ(cmd.submit_and_wait(), 0);
    for (int i = 0; i < n; i++)
    {
        // e.g. i = 3: 48 + 5 + 0.5 = 53.5.
        const float expected = i * 16.f + (i % 2 ? 1.f + 4.f : 2.f + 8.f) + 0.5f;
        ASSERT_EQ(result[i], expected) << i;
    }

    // an empty texel binding reads the zeroed dummy buffer; views are made
    // again after a reset
    ASSERT_EQ(cmd.reset(), 0);
    // An empty VkMat in c's place leaves that term at zero, so the 0.5 drops out of the expected
    // values.
    cmd.record_pipeline(pipeline.get(), {a_gpu, b_gpu, ncnn::VkMat(), out_gpu}, count, dispatch_size(n));
    cmd.record_clone(out_gpu, result, opt);
    ASSERT_EQ(cmd.submit_and_wait(), 0);
    for (int i = 0; i < n; i++)
        ASSERT_EQ(result[i], i * 16.f + (i % 2 ? 5.f : 10.f)) << i;
}

TEST_F(PipelineFixture, TexelBindingsOfOtherElementsAreRefused)
{
    if (!vkdev->info.support_uniform_texel_buffer())
        GTEST_SKIP() << "no fp32 uniform texel buffers";
    std::unique_ptr<ncnn::Pipeline> pipeline = make_pipeline(kTexelShader, 64, std::vector<ncnn::vk_specialization_type>());
    ASSERT_NE(pipeline->pipeline(), (VkPipeline)0);
    const int n = 16;
    ncnn::VkMat a(n, 4u, blob), c(1, 4u, blob), out(n, 4u, blob);
    // Element layouts other than one 4-byte float or four packed floats: 8 bytes in pack 2, 2
    // bytes, and 16 bytes in pack 1; each must be refused for texel binding 1.
    const ncnn::VkMat wrong[] = {ncnn::VkMat(n, 8u, 2, blob), ncnn::VkMat(n, 2u, 1, blob), ncnn::VkMat(n, 16u, 1, blob)};
    std::vector<ncnn::vk_constant_type> count(1);
    count[0].i = n;
    for (const ncnn::VkMat& b : wrong)
    {
        ncnn::VkCompute cmd(vkdev);
        ::testing::internal::CaptureStderr();
        cmd.record_pipeline(pipeline.get(), {a, b, c, out}, count, dispatch_size(n));
        const std::string log = ::testing::internal::GetCapturedStderr();
        // A refused dispatch records no work group, and the command then fails on submit.
        EXPECT_EQ(cmd.pending_dispatch_total(), 0u) << b.elemsize;
        EXPECT_NE(log.find("texel binding 1"), std::string::npos) << log;
        EXPECT_NE(cmd.submit_and_wait(), 0);
    }
}

// Every storage helper, the activation include and psc in one shader
const char kHelperShader[] = R"(#version 450
#extension GL_GOOGLE_include_directive: enable
#include "vulkan_activation.comp"
layout (constant_id = 0) const int w = 0;
layout (binding = 0) buffer a_blob { sfp a_data[]; };
layout (binding = 1) buffer b_blob { sfpvec4 b_data[]; };
layout (binding = 2) buffer c_blob { sint8 c_data[]; };
layout (push_constant) uniform parameter { int w; } p;
void main()
{
    int gx = int(gl_GlobalInvocationID.x);
    if (gx >= psc(w))
        return;
    afp v = activation_afp(buffer_ld1(a_data, gx), 5, 0.f, 0.f);
    buffer_st1(a_data, gx, v);
    afpvec4 v4 = activation_afpvec4(buffer_ld4(b_data, gx), 6, 0.2f, 0.5f);
    buffer_st4(b_data, gx, v4);
    buffer_cp1to4(b_data, gx, a_data, ivec4(0, 1, 2, 3));
    buffer_cp4to1(a_data, ivec4(4, 5, 6, 7), b_data, gx);
    i8buffer_st1(c_data, gx, i8buffer_ld1(c_data, gx) + 1);
}
)";

TEST_F(PipelineFixture, ShaderMacrosCompileUnderEveryStorageMode)
{
    struct Mode
    {
        const char* name;
        bool fp16_packed, fp16_storage, fp16_arithmetic, int8_storage;
    };
    // fp32 everywhere, the Option defaults (fp16 packed, storage and arithmetic, plus int8
    // storage), and two partial fp16 setups; the helper macros must compile under each.
    const Mode modes[] = {
        {"fp32", false, false, false, false},
        {"ncnn defaults", true, true, true, true},
        {"fp16 storage only", true, true, false, false},
        {"fp16 packed only", true, false, false, false},
    };
    for (const Mode& m : modes)
    {
        ncnn::Option o;
        o.use_fp16_packed = m.fp16_packed;
        o.use_fp16_storage = m.fp16_storage;
        o.use_fp16_arithmetic = m.fp16_arithmetic;
        o.use_int8_storage = m.int8_storage;
        std::vector<uint32_t> spirv;
        // The length excludes the array's terminating null.
        EXPECT_EQ(ncnn::compile_spirv_module(kHelperShader, (int)sizeof(kHelperShader) - 1, o, spirv), 0) << m.name;
        ncnn::ShaderInfo si;
        EXPECT_EQ(ncnn::resolve_shader_info(spirv.data(), spirv.size() * 4, si), 0) << m.name;
        // Reflection must still find three bindings and one push constant in every mode.
        EXPECT_EQ(si.binding_count, 3) << m.name;
        EXPECT_EQ(si.push_constant_count, 1) << m.name;
    }
}

TEST_F(PipelineFixture, BadShadersFailWithTheCompilerLog)
{
    std::vector<uint32_t> spirv;
    ::testing::internal::CaptureStderr();
    // An undefined identifier: compile fails, leaves spirv empty, and logs both the failure line
    // and the compiler's message naming the identifier.
    const int ret = ncnn::compile_spirv_module("#version 450\nvoid main() { undefined_thing = 1; }\n", opt, spirv);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(ret, 0);
    EXPECT_TRUE(spirv.empty());
    EXPECT_NE(log.find("compile spir-v module failed"), std::string::npos) << log;
    EXPECT_NE(log.find("undefined_thing"), std::string::npos) << log;

    ::testing::internal::CaptureStderr();
    // Text without a #version line is refused with its own log message.
    EXPECT_NE(ncnn::compile_spirv_module("void main() {}\n", opt, spirv), 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("no #version"), std::string::npos);

    ncnn::Pipeline pipeline(vkdev);
    const std::vector<ncnn::vk_specialization_type> none;
    const uint32_t garbage[8] = {0x07230203, 0x00010000, 0, 10, 0, 0xffffffff, 1, 2};
    ::testing::internal::CaptureStderr();
    // A null module, a zero-length one and a malformed one must each make create fail.
    EXPECT_NE(pipeline.create(nullptr, 0, none), 0);
    std::vector<uint32_t> empty;
    EXPECT_NE(pipeline.create(empty.data(), 0, none), 0);
    EXPECT_NE(pipeline.create(garbage, sizeof(garbage), none), 0);
    ::testing::internal::GetCapturedStderr();
    // After only failed creates, no VkPipeline handle exists.
    EXPECT_EQ(pipeline.pipeline(), (VkPipeline)0);
}

// A refused dispatch fails the command until reset, and none of what was
// recorded with it runs, before or after it; after the reset it works again.
TEST_F(PipelineFixture, RefusedDispatchFailsTheCommandUntilReset)
{
    std::unique_ptr<ncnn::Pipeline> increment = make_pipeline(kIncrementShader, 64, std::vector<ncnn::vk_specialization_type>());
    ASSERT_NE(increment->pipeline(), (VkPipeline)0);
    const ncnn::Pipeline uncreated(vkdev);

    const int n = 64;
    ncnn::VkMat data(n, 4u, blob);
    const std::vector<ncnn::VkMat> bindings = {data};
    std::vector<ncnn::vk_constant_type> count(1);
    count[0].i = n;
    ncnn::Mat too_deep = dispatch_size(n);
    // One more z work group than the device allows, clamped to INT_MAX because c is an int.
    too_deep.c = (int)std::min<uint64_t>(vkdev->info.max_workgroup_count_z() + 1ull, INT_MAX);

    struct Case
    {
        const char* name;
        const ncnn::Pipeline* pipeline;
        std::vector<ncnn::VkMat> bindings;
        std::vector<ncnn::vk_constant_type> constants;
        ncnn::Mat dispatcher;
        const char* log;
    };
    // Each case breaks one thing: the pipeline, the binding count, the push-constant count
    // (constants() yields two where the shader has one), the extent, or the work-group limit; log
    // holds a fragment the message must contain.
    const Case cases[] = {
        {"no pipeline", nullptr, bindings, count, dispatch_size(n), "pipeline not created"},
        {"pipeline not created", &uncreated, bindings, count, dispatch_size(n), "pipeline not created"},
        {"binding missing", increment.get(), {}, count, dispatch_size(n), "binding_count not match"},
        {"constant too many", increment.get(), bindings, constants(n, 1.f), dispatch_size(n), "push_constant_count not match"},
        {"negative extent", increment.get(), bindings, count, dispatch_size(-1), "dispatch of"},
        {"work groups over the limit", increment.get(), bindings, count, too_deep, "exceed the device limits"},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        ncnn::VkCompute cmd(vkdev);
        // Zeroes the buffer in a separate submission so each case starts from known contents.
        cmd.record_fill(data, 0u);
        ASSERT_EQ(cmd.submit_and_wait(), 0);
        ASSERT_EQ(cmd.reset(), 0);

        cmd.record_pipeline(increment.get(), bindings, count, dispatch_size(n));
        ::testing::internal::CaptureStderr();
        cmd.record_pipeline(k.pipeline, k.bindings, k.constants, k.dispatcher);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(k.log), std::string::npos) << log;
        cmd.record_pipeline(increment.get(), bindings, count, dispatch_size(n));
        // The refused dispatch adds nothing, so only the two valid dispatches around it are
        // counted.
        EXPECT_EQ(cmd.pending_dispatch_total(), 2u);
        ::testing::internal::CaptureStderr();
        EXPECT_NE(cmd.submit_and_wait(), 0);
        // A second submit fails as well: the failure lasts until reset, not for one submit.
        EXPECT_NE(cmd.submit_and_wait(), 0);
        ::testing::internal::GetCapturedStderr();

        ASSERT_EQ(cmd.reset(), 0);
        ncnn::Mat untouched;
        // Right after the reset a clone reads the buffer; all zeros shows that neither valid
        // dispatch recorded with the refused one ran.
        cmd.record_clone(data, untouched, opt);
        ASSERT_EQ(cmd.submit_and_wait(), 0);
        ASSERT_EQ(cmd.reset(), 0);
        // After the reset the same pipeline and bindings dispatch normally, so every element
        // becomes 1.
        cmd.record_pipeline(increment.get(), bindings, count, dispatch_size(n));
        ncnn::Mat incremented;
        cmd.record_clone(data, incremented, opt);
        ASSERT_EQ(cmd.submit_and_wait(), 0);
        for (int i = 0; i < n; i++)
        {
            ASSERT_EQ(untouched[i], 0.f) << i;
            ASSERT_EQ(incremented[i], 1.f) << i;
        }
    }
}

} // namespace
