#ifndef NCNN_TESTING_H
#define NCNN_TESTING_H

// Test support, not ncnn API: counters that tests use to check how the
// runtime was driven.

#include <stddef.h>
#include <stdint.h>

namespace ncnn {

class VkAllocator;
class VulkanDevice;

namespace testing {

// submit_and_wait() calls in this process (VkCompute and VkTransfer)
uint64_t submit_count();

// Bytes handed out by a VkBlobAllocator and not yet freed, and the highest
// such figure since creation or the last reset_peak_bytes. 0 for other
// allocators.
size_t blob_bytes_in_use(const VkAllocator* allocator);
size_t blob_peak_bytes(const VkAllocator* allocator);
void reset_peak_bytes(VkAllocator* allocator);

// What a simulated device reports in place of its physical device's facts;
// a limit of 0 keeps the physical device's figure.
struct DeviceFactsEdit
{
    uint32_t max_texel_buffer_elements = 0;
    uint32_t max_storage_buffer_range = 0;
    // false: the device reports no uniform texel buffers
    bool uniform_texel_buffer = true;
    // false: the device reports no subgroup operations
    bool subgroup_ops = true;
};

// A device on physical device device_index whose info reports that device's
// facts changed by edit, so that layers given it choose their forms and the
// runtime checks its limits as on such a device. Memory, queues and shader
// compilation are the physical device's. 0 when it cannot be created; free it
// with delete once nothing created on it is left.
VulkanDevice* create_simulated_device(int device_index, const DeviceFactsEdit& edit);

} // namespace testing
} // namespace ncnn

#endif // NCNN_TESTING_H
