#ifndef TESTS_SUPPORT_GPU_ALLOCATORS_H
#define TESTS_SUPPORT_GPU_ALLOCATORS_H

#include "gpu.h"
#include "option.h"

// Pooled blob and staging allocators of one device and an fp32 option using
// them; shared by the GPU test fixtures and benchmarks.
struct GpuAllocators
{
    void acquire_allocators(ncnn::VulkanDevice* dev)
    {
        vkdev = dev;
        blob = vkdev->acquire_blob_allocator();
        staging = vkdev->acquire_staging_allocator();
        opt.use_fp16_packed = false;
        opt.use_fp16_storage = false;
        opt.use_fp16_arithmetic = false;
        opt.use_int8_storage = false;
        opt.blob_vkallocator = blob;
        opt.workspace_vkallocator = blob;
        opt.staging_vkallocator = staging;
    }

    void reclaim_allocators()
    {
        if (vkdev)
        {
            vkdev->reclaim_blob_allocator(blob);
            vkdev->reclaim_staging_allocator(staging);
        }
    }

    ncnn::VulkanDevice* vkdev = nullptr;
    ncnn::VkAllocator* blob = nullptr;
    ncnn::VkAllocator* staging = nullptr;
    ncnn::Option opt;
};

#endif // TESTS_SUPPORT_GPU_ALLOCATORS_H
