#ifndef NCNN_PIPELINE_H
#define NCNN_PIPELINE_H

#include "gpu.h"
#include "mat.h"
#include "platform.h"

#include <stdint.h>

#include <vector>

#include <vulkan/vulkan.h>

namespace ncnn {

class Option;

union vk_specialization_type
{
    int i;
    float f;
    uint32_t u32;
};

// A compute pipeline built from a SPIR-V module. The Vulkan objects belong to
// the device's PipelineCache; deleting a Pipeline frees nothing on the GPU.
class Pipeline
{
public:
    explicit Pipeline(const VulkanDevice* vkdev);
    virtual ~Pipeline();

    // local size from the wanted extents, reduced to the device's limits
    void set_optimal_local_size_xyz(int w = 4, int h = 4, int c = 4);
    void set_optimal_local_size_xyz(const Mat& local_size_xyz);
    // rounded up so that x*y*z is a multiple of the subgroup size
    void set_local_size_xyz(int w, int h, int c);
    void set_subgroup_size(uint32_t subgroup_size);

    // Specialization value i goes to constant_id i; the module's local size
    // is replaced by this pipeline's. Returns 0 or -1.
    int create(const uint32_t* spv_data, size_t spv_data_size, const std::vector<vk_specialization_type>& specializations);

    VkShaderModule shader_module() const;
    VkDescriptorSetLayout descriptorset_layout() const;
    VkPipelineLayout pipeline_layout() const;
    VkPipeline pipeline() const;
    VkDescriptorUpdateTemplateKHR descriptor_update_template() const;

    const ShaderInfo& shader_info() const;

    uint32_t local_size_x() const;
    uint32_t local_size_y() const;
    uint32_t local_size_z() const;

protected:
    const VulkanDevice* vkdev;

private:
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    VkShaderModule shader_module_;
    VkDescriptorSetLayout descriptorset_layout_;
    VkPipelineLayout pipeline_layout_;
    VkPipeline pipeline_;
    VkDescriptorUpdateTemplateKHR descriptor_update_template_;
    ShaderInfo shader_info_;

    uint32_t local_size_x_;
    uint32_t local_size_y_;
    uint32_t local_size_z_;
    uint32_t subgroup_size_;
};

} // namespace ncnn

#endif // NCNN_PIPELINE_H
