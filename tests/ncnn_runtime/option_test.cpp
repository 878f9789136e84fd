/*
 * Pins the default value of each listed field of a default-constructed ncnn::Option, so a changed
 * default shows up by name. Boolean flags are checked from one table. Numeric settings and the
 * allocator and cache pointers are checked one by one.
 */
#include "option.h"

#include <gtest/gtest.h>

namespace {

TEST(Option, DefaultsAreNcnns)
{
    const ncnn::Option opt;
    // Pairs each flag's actual value with its expected one, so a single loop checks them all.
    struct Flag
    {
        const char* name;
        bool value;
        bool expected;
    };
    // Each entry copies the field from opt when the table is built, so the table's order carries
    // no meaning.
    const Flag flags[] = {
        {"lightmode", opt.lightmode, true},
        {"use_subgroup_ops", opt.use_subgroup_ops, true},
        {"use_winograd_convolution", opt.use_winograd_convolution, true},
        {"use_sgemm_convolution", opt.use_sgemm_convolution, true},
        {"use_int8_inference", opt.use_int8_inference, true},
        {"use_vulkan_compute", opt.use_vulkan_compute, false},
        {"use_bf16_storage", opt.use_bf16_storage, false},
        {"use_fp16_packed", opt.use_fp16_packed, true},
        {"use_fp16_storage", opt.use_fp16_storage, true},
        {"use_fp16_arithmetic", opt.use_fp16_arithmetic, true},
        {"use_int8_packed", opt.use_int8_packed, true},
        {"use_int8_storage", opt.use_int8_storage, true},
        {"use_int8_arithmetic", opt.use_int8_arithmetic, false},
        {"use_packing_layout", opt.use_packing_layout, true},
        {"use_bf16_packed", opt.use_bf16_packed, false},
        {"use_tensor_storage", opt.use_tensor_storage, false},
        {"use_weights_in_host_memory", opt.use_weights_in_host_memory, false},
        {"use_mapped_model_loading", opt.use_mapped_model_loading, false},
        {"use_local_pool_allocator", opt.use_local_pool_allocator, true},
        {"use_shader_local_memory", opt.use_shader_local_memory, true},
        {"use_cooperative_matrix", opt.use_cooperative_matrix, true},
        {"use_winograd23_convolution", opt.use_winograd23_convolution, true},
        {"use_winograd43_convolution", opt.use_winograd43_convolution, true},
        {"use_winograd63_convolution", opt.use_winograd63_convolution, true},
        {"use_a53_a55_optimized_kernel", opt.use_a53_a55_optimized_kernel, false},
        {"use_fp16_uniform", opt.use_fp16_uniform, true},
        {"use_int8_uniform", opt.use_int8_uniform, true},
        {"use_shader_pack8", opt.use_shader_pack8, false},
        {"use_image_storage", opt.use_image_storage, false},
        {"use_subgroup_basic", opt.use_subgroup_basic, false},
    };
    // The name is streamed into the failure message, since a bare bool mismatch would not say
    // which field it was.
    for (const Flag& f : flags)
        EXPECT_EQ(f.value, f.expected) << f.name;

    // The thread count depends on the machine, so only a lower bound is checked.
    EXPECT_GE(opt.num_threads, 1);
    EXPECT_EQ(opt.openmp_blocktime, 20);
    EXPECT_EQ(opt.vulkan_device_index, -1);
    // Compared as a plain number; the test only pins the value.
    EXPECT_EQ(opt.flush_denormals, 3);
    // All five allocator pointers and the pipeline cache start null.
    EXPECT_EQ(opt.blob_allocator, nullptr);
    EXPECT_EQ(opt.workspace_allocator, nullptr);
    EXPECT_EQ(opt.blob_vkallocator, nullptr);
    EXPECT_EQ(opt.workspace_vkallocator, nullptr);
    EXPECT_EQ(opt.staging_vkallocator, nullptr);
    EXPECT_EQ(opt.pipeline_cache, nullptr);
}

} // namespace
