#ifndef NCNN_OPTION_H
#define NCNN_OPTION_H

#include "platform.h"

namespace ncnn {

class Allocator;
class VkAllocator;
class PipelineCache;

// Run-time settings shared by Net, Extractor, layers and the GPU runtime.
class Option
{
public:
    Option();

public:
    // free intermediate blobs as soon as they are consumed
    bool lightmode;
    bool use_subgroup_ops;
    bool use_reserved_0;

    int num_threads;

    Allocator* blob_allocator;
    Allocator* workspace_allocator;

    VkAllocator* blob_vkallocator;
    VkAllocator* workspace_vkallocator;
    VkAllocator* staging_vkallocator;

    PipelineCache* pipeline_cache;

    int openmp_blocktime;

    bool use_winograd_convolution;
    bool use_sgemm_convolution;
    bool use_int8_inference;
    bool use_vulkan_compute;

    bool use_bf16_storage;

    bool use_fp16_packed;
    bool use_fp16_storage;
    bool use_fp16_arithmetic;
    bool use_int8_packed;
    bool use_int8_storage;
    bool use_int8_arithmetic;

    bool use_packing_layout;

    int vulkan_device_index;

    bool use_bf16_packed;
    bool use_tensor_storage;
    bool use_weights_in_host_memory;

    // 0 none, 1 denormals-are-zero, 2 flush-to-zero, 3 both
    unsigned char flush_denormals;

    bool use_mapped_model_loading;
    bool use_local_pool_allocator;
    bool use_shader_local_memory;
    bool use_cooperative_matrix;

    bool use_winograd23_convolution;
    bool use_winograd43_convolution;
    bool use_winograd63_convolution;

    bool use_a53_a55_optimized_kernel;

    bool use_fp16_uniform;
    bool use_int8_uniform;

    // members removed from later releases, kept (and ignored) for older callers
    bool use_shader_pack8;
    bool use_image_storage;
    bool use_subgroup_basic;
    bool use_subgroup_vote;
    bool use_subgroup_ballot;
    bool use_subgroup_shuffle;

    bool use_reserved_1;
    bool use_reserved_2;
    bool use_reserved_3;
    bool use_reserved_4;

    // not ncnn API: Convolution layers run the reference storage-buffer
    // shader whatever the device, the baseline of tests and benchmarks
    bool use_reference_convolution;
};

} // namespace ncnn

#endif // NCNN_OPTION_H
