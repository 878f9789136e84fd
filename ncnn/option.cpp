/*
 * Builds an Option with its defaults. The thread count comes from the hardware, with a floor of 1.
 * The allocator and pipeline cache pointers start null. The feature switches start at fixed
 * values: most fp16 and int8 paths are on, bf16 is off, and Vulkan compute is off.
 */
#include "option.h"

#include <thread>

namespace ncnn {

static int physical_big_cpu_count()
{
    // hardware_concurrency may return 0 when the count cannot be determined, and the count covers
    // every hardware thread rather than a subset of cores.
    unsigned int n = std::thread::hardware_concurrency();
    // Falling back to 1 keeps num_threads at least 1, so a default Option never asks for zero
    // worker threads.
    return n > 0 ? (int)n : 1;
}

Option::Option()
{
    lightmode = true;
    use_subgroup_ops = true;
    use_reserved_0 = false;

    // On a machine reporting 8 hardware threads this yields 8; where nothing is reported it yields
    // 1.
    num_threads = physical_big_cpu_count();

    blob_allocator = 0;
    workspace_allocator = 0;

    blob_vkallocator = 0;
    workspace_vkallocator = 0;
    staging_vkallocator = 0;

    pipeline_cache = 0;

    openmp_blocktime = 20;

    use_winograd_convolution = true;
    use_sgemm_convolution = true;
    use_int8_inference = true;
    use_vulkan_compute = false;

    use_bf16_storage = false;

    use_fp16_packed = true;
    use_fp16_storage = true;
    use_fp16_arithmetic = true;
    use_int8_packed = true;
    use_int8_storage = true;
    use_int8_arithmetic = false;

    use_packing_layout = true;

    vulkan_device_index = -1;

    use_bf16_packed = false;
    use_tensor_storage = false;
    use_weights_in_host_memory = false;

    flush_denormals = 3;

    use_mapped_model_loading = false;
    use_local_pool_allocator = true;
    use_shader_local_memory = true;
    use_cooperative_matrix = true;

    use_winograd23_convolution = true;
    use_winograd43_convolution = true;
    use_winograd63_convolution = true;

    use_a53_a55_optimized_kernel = false;

    use_fp16_uniform = true;
    use_int8_uniform = true;

    use_shader_pack8 = false;
    use_image_storage = false;
    use_subgroup_basic = false;
    use_subgroup_vote = false;
    use_subgroup_ballot = false;
    use_subgroup_shuffle = false;

    use_reserved_1 = false;
    use_reserved_2 = false;
    use_reserved_3 = false;
    use_reserved_4 = false;

    use_reference_convolution = false;
}

} // namespace ncnn
