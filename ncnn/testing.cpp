/*
 * Backs the test hooks with a process-wide atomic counter, which count_submit bumps and
 * submit_count reads, and with TestingProbe, whose static methods reach into VkBlobAllocator's
 * byte figures and build devices from an edited copy of a GpuInfo. The allocator and device
 * functions in testing forward to it.
 */
#include "testing.h"

#include "allocator.h"
#include "gpu.h"
#include "testing_counters.h"

#include <atomic>

namespace ncnn {

static std::atomic<uint64_t> g_submit_count(0);

void count_submit()
{
    g_submit_count++;
}

class TestingProbe
{
public:
    static VkBlobAllocator* blob(const VkAllocator* allocator)
    {
        // dynamic_cast yields null for any allocator that is not a VkBlobAllocator, so the three
        // byte probes then return 0 or do nothing.
        return dynamic_cast<VkBlobAllocator*>(const_cast<VkAllocator*>(allocator));
    }
    static size_t in_use(const VkAllocator* allocator)
    {
        VkBlobAllocator* b = blob(allocator);
        return b ? b->bytes_in_use : 0;
    }
    static size_t peak(const VkAllocator* allocator)
    {
        VkBlobAllocator* b = blob(allocator);
        return b ? b->peak_bytes_in_use : 0;
    }
    static void reset_peak(VkAllocator* allocator)
    {
        VkBlobAllocator* b = blob(allocator);
        if (b)
            b->peak_bytes_in_use = b->bytes_in_use;
    }
    static VulkanDevice* simulated_device(int device_index, const testing::DeviceFactsEdit& edit)
    {
        if (device_index < 0 || device_index >= get_gpu_count())
            return 0;
        // The GpuInfo is copied, so the edits below never change what get_gpu_info reports for the
        // physical device.
        GpuInfo* info = new GpuInfo(get_gpu_info(device_index));
        VkPhysicalDeviceLimits& limits = info->properties_.limits;
        // A zero limit keeps the physical figure: with max_texel_buffer_elements 0,
        // maxTexelBufferElements stays as copied.
        if (edit.max_texel_buffer_elements)
            limits.maxTexelBufferElements = edit.max_texel_buffer_elements;
        if (edit.max_storage_buffer_range)
            limits.maxStorageBufferRange = edit.max_storage_buffer_range;
        if (!edit.uniform_texel_buffer)
            info->uniform_texel_buffer_ = false;
        if (!edit.subgroup_ops)
            info->subgroup_ops_ = 0;
        VulkanDevice* vkdev = new VulkanDevice(info);
        // A device that fails to come up is deleted here and never handed out.
        if (!vkdev->is_valid())
        {
            delete vkdev;
            return 0;
        }
        return vkdev;
    }
};

namespace testing {

uint64_t submit_count()
{
    return g_submit_count.load();
}

size_t blob_bytes_in_use(const VkAllocator* allocator)
{
    return TestingProbe::in_use(allocator);
}

size_t blob_peak_bytes(const VkAllocator* allocator)
{
    return TestingProbe::peak(allocator);
}

void reset_peak_bytes(VkAllocator* allocator)
{
    TestingProbe::reset_peak(allocator);
}

VulkanDevice* create_simulated_device(int device_index, const DeviceFactsEdit& edit)
{
    return TestingProbe::simulated_device(device_index, edit);
}

} // namespace testing
} // namespace ncnn
