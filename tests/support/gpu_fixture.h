#ifndef TESTS_SUPPORT_GPU_FIXTURE_H
#define TESTS_SUPPORT_GPU_FIXTURE_H

#include "gpu_allocators.h"

#include <gtest/gtest.h>

// The default device with pooled allocators and an fp32 option using them.
class GpuFixture : public ::testing::Test, protected GpuAllocators
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ncnn::create_gpu_instance(), 0);
        ncnn::VulkanDevice* dev = ncnn::get_gpu_device(ncnn::get_default_gpu_index());
        ASSERT_NE(dev, nullptr);
        acquire_allocators(dev);
        opt.use_vulkan_compute = true;
    }

    void TearDown() override { reclaim_allocators(); }
};

#endif // TESTS_SUPPORT_GPU_FIXTURE_H
