#ifndef NCNN_GPU_H
#define NCNN_GPU_H

#include "mat.h"
#include "platform.h"

#include <stdint.h>

#include <string>
#include <vector>

#include <vulkan/vulkan.h>

namespace ncnn {

class Option;
class PipelineCache;

// Creates the Vulkan instance and enumerates the devices. Idempotent: after a
// first attempt it returns 0 if the instance exists and -1 if that attempt
// failed, until destroy_gpu_instance(). driver_path is accepted and ignored;
// the system Vulkan loader picks the driver.
int create_gpu_instance(const char* driver_path = 0);

// Waits for and destroys every device, then the instance. Every Net,
// allocator, Pipeline and VkMat must be gone already.
void destroy_gpu_instance();

VkInstance get_gpu_instance();

int get_gpu_count();
// first discrete, else first integrated, else 0; -1 without devices
int get_default_gpu_index();

class GpuInfo
{
public:
    GpuInfo();

    int device_index() const;
    VkPhysicalDevice physicalDevice() const;
    VkPhysicalDevice physical_device() const;

    uint32_t api_version() const;
    uint32_t driver_version() const;
    uint32_t vendor_id() const;
    uint32_t device_id() const;
    const char* device_name() const;

    // 0 discrete, 1 integrated, 2 virtual, 3 cpu, -1 other
    int type() const;

    uint32_t max_shared_memory_size() const;
    uint32_t max_workgroup_count_x() const;
    uint32_t max_workgroup_count_y() const;
    uint32_t max_workgroup_count_z() const;
    uint32_t max_workgroup_invocations() const;
    uint32_t max_workgroup_size_x() const;
    uint32_t max_workgroup_size_y() const;
    uint32_t max_workgroup_size_z() const;
    size_t memory_map_alignment() const;
    size_t buffer_offset_alignment() const;
    size_t non_coherent_atom_size() const;
    size_t max_storage_buffer_range() const;
    uint32_t max_push_constants_size() const;

    // Uniform texel buffers: true when fp32 views of one and four components
    // (elempack 1 and 4) can be read; their element limit and offset alignment.
    bool support_uniform_texel_buffer() const;
    uint32_t max_texel_buffer_elements() const;
    size_t texel_buffer_offset_alignment() const;

    uint32_t subgroup_size() const;
    uint32_t min_subgroup_size() const;
    uint32_t max_subgroup_size() const;
    // VkSubgroupFeatureFlags of compute shaders
    uint32_t support_subgroup_ops() const;

    uint32_t compute_queue_family_index() const;
    uint32_t compute_queue_count() const;

    bool support_fp16_packed() const;
    bool support_fp16_storage() const;
    bool support_fp16_uniform() const;
    bool support_fp16_arithmetic() const;
    bool support_int8_packed() const;
    bool support_int8_storage() const;
    bool support_int8_uniform() const;
    bool support_int8_arithmetic() const;
    bool support_int64() const;
    bool support_int16() const;
    bool support_bf16_packed() const;
    bool support_bf16_storage() const;
    bool support_cooperative_matrix() const;

    bool support_VK_KHR_push_descriptor() const;
    bool support_VK_EXT_memory_budget() const;

    int rough_score() const;

    const VkPhysicalDeviceMemoryProperties& physicalDeviceMemoryProperties() const;
    const VkPhysicalDeviceProperties& physicalDeviceProperties() const;
    const VkPhysicalDeviceFeatures& physicalDeviceFeatures() const;
    // zero-filled when the device is older than 1.2
    const VkPhysicalDeviceVulkan11Features& physicalDeviceVulkan11Features() const;
    const VkPhysicalDeviceVulkan12Features& physicalDeviceVulkan12Features() const;
    const std::vector<VkExtensionProperties>& deviceExtensionProperties() const;
    // major, minor, subminor, patch; zeros when unknown
    const uint32_t* conformance_version() const;

private:
    friend class GpuInfoFiller;
    friend class TestingProbe;

    int device_index_;
    VkPhysicalDevice physical_device_;
    int type_;
    VkPhysicalDeviceProperties properties_;
    VkPhysicalDeviceFeatures features_;
    VkPhysicalDeviceMemoryProperties memory_properties_;
    VkPhysicalDeviceVulkan11Features features11_;
    VkPhysicalDeviceVulkan12Features features12_;
    std::vector<VkExtensionProperties> extensions_;

    uint32_t subgroup_size_;
    uint32_t min_subgroup_size_;
    uint32_t max_subgroup_size_;
    uint32_t subgroup_ops_;
    uint32_t compute_queue_family_index_;
    uint32_t compute_queue_count_;

    bool fp16_storage_;
    bool fp16_uniform_;
    bool fp16_arithmetic_;
    bool int8_storage_;
    bool int8_uniform_;
    bool int8_arithmetic_;
    bool cooperative_matrix_;
    bool push_descriptor_;
    bool memory_budget_;
    bool uniform_texel_buffer_;

    uint32_t conformance_version_[4];
};

// No bounds check in ncnn; here an index without a device logs and gives an
// info whose type() is -1.
const GpuInfo& get_gpu_info(int device_index = get_default_gpu_index());

class VulkanDevicePrivate;
class TestingProbe;

class VulkanDevice
{
public:
    explicit VulkanDevice(int device_index = get_default_gpu_index());
    ~VulkanDevice();

    const GpuInfo& info;

    VkDevice vkdevice() const;

    // false when any part of the device set-up failed
    bool is_valid() const;

    // True once a submission or a fence wait on this device reported
    // VK_ERROR_DEVICE_LOST. A lost device runs nothing more: every later
    // submission and wait fails, and only a new device works again. Its
    // objects may still be destroyed.
    bool is_lost() const;
    // Called by the command runtime with the result of a submission or wait.
    void note_result(VkResult result) const;

    // usable memory of the blob heap in MB
    uint32_t get_heap_budget() const;

    // blocks until a queue of the family is free
    VkQueue acquire_queue(uint32_t queue_family_index) const;
    void reclaim_queue(uint32_t queue_family_index, VkQueue queue) const;

    // thread-safe pools
    VkAllocator* acquire_blob_allocator() const;
    void reclaim_blob_allocator(VkAllocator* allocator) const;
    VkAllocator* acquire_staging_allocator() const;
    void reclaim_staging_allocator(VkAllocator* allocator) const;

    // memory type with the required flags, trying preferred and not
    // preferred_not first; uint32_t(-1) if none
    uint32_t find_memory_index(uint32_t memory_type_bits, VkFlags required, VkFlags preferred, VkFlags preferred_not) const;
    bool is_mappable(uint32_t memory_type_index) const;
    bool is_coherent(uint32_t memory_type_index) const;

    // 16-byte buffer bound in place of empty bindings
    VkMat get_dummy_buffer() const;

    PipelineCache* get_pipeline_cache() const;

private:
    friend class TestingProbe;
    // a device that reports *own_info (owned, freed with the device) in place
    // of its physical device's facts
    explicit VulkanDevice(const GpuInfo* own_info);
    void init();

    VulkanDevice(const VulkanDevice&) = delete;
    VulkanDevice& operator=(const VulkanDevice&) = delete;

    VulkanDevicePrivate* const d;
};

// Shared device of the index, created on first use; null when the index has
// no device.
VulkanDevice* get_gpu_device(int device_index = get_default_gpu_index());

// What a SPIR-V compute module declares.
class ShaderInfo
{
public:
    int specialization_count;
    int binding_count;
    int push_constant_count;

    // 0 none, 1 storage buffer, 2 storage image, 3 combined image sampler,
    // 4 uniform texel buffer (samplerBuffer / textureBuffer)
    int binding_types[16];

    int reserved_0;
    int reserved_1;
    int reserved_2;
    int reserved_3;
};

// Reads binding, push-constant and specialization counts from the module.
// Returns 0, or -1 for a malformed module.
int resolve_shader_info(const uint32_t* spv_data, size_t spv_data_size, ShaderInfo& shader_info);

// GLSL 450 compute source to SPIR-V, with ncnn's extension lines and macros
// (sfp, afp, buffer_ld1, psc, NCNN_*, ncnn_<device facts>) injected after the
// #version line. Returns 0, or -1 with the log on stderr.
int compile_spirv_module(const char* comp_data, int comp_data_size, const Option& opt, std::vector<uint32_t>& spirv);
// passes strlen(comp_string) - 1 bytes: end the text with a newline
int compile_spirv_module(const char* comp_string, const Option& opt, std::vector<uint32_t>& spirv);

} // namespace ncnn

#endif // NCNN_GPU_H
