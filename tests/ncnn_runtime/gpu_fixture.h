/*
 * Gives each GPU test the default Vulkan device, a blob allocator and a staging allocator taken
 * from that device's pools, and an fp32 option that sends blob, workspace and staging allocations
 * through them. SetUp acquires the allocators and TearDown returns them, so a test must not
 * reclaim blob or staging itself.
 */
#ifndef TESTS_NCNN_RUNTIME_GPU_FIXTURE_H
#define TESTS_NCNN_RUNTIME_GPU_FIXTURE_H

#include "gpu.h"
#include "option.h"

#include <gtest/gtest.h>

// The default device with pooled allocators and an fp32 option using them.
class GpuFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ncnn::create_gpu_instance(), 0);
        vkdev = ncnn::get_gpu_device(ncnn::get_default_gpu_index());
        ASSERT_NE(vkdev, nullptr);
        blob = vkdev->acquire_blob_allocator();
        staging = vkdev->acquire_staging_allocator();
        opt.use_vulkan_compute = true;
        // With fp16 and int8 storage off, transfers keep the host's 4-byte elements bit for bit.
        opt.use_fp16_packed = false;
        opt.use_fp16_storage = false;
        opt.use_fp16_arithmetic = false;
        opt.use_int8_storage = false;
        opt.blob_vkallocator = blob;
        opt.workspace_vkallocator = blob;
        opt.staging_vkallocator = staging;
    }

    void TearDown() override
    {
        // vkdev stays null when SetUp stopped early, and there is then nothing to give back.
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

#endif // TESTS_NCNN_RUNTIME_GPU_FIXTURE_H
