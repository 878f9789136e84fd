#ifndef NCNN_PIPELINECACHE_H
#define NCNN_PIPELINECACHE_H

#include "gpu.h"
#include "pipeline.h"
#include "platform.h"

#include <stdint.h>

#include <vector>

#include <vulkan/vulkan.h>

namespace ncnn {

class PipelineCachePrivate;

// Owns compute pipelines keyed by module, specialization values, local size
// and subgroup size. Thread-safe.
class PipelineCache
{
public:
    explicit PipelineCache(const VulkanDevice* _vkdev);
    virtual ~PipelineCache();

    void clear();
    size_t size() const;

    // Hands back the shared objects for the key, creating them on a miss.
    // Returns 0 or -1.
    int get_pipeline(const uint32_t* spv_data, size_t spv_data_size, const std::vector<vk_specialization_type>& specializations,
                     uint32_t local_size_x, uint32_t local_size_y, uint32_t local_size_z, uint32_t subgroup_size,
                     VkShaderModule* shader_module,
                     VkDescriptorSetLayout* descriptorset_layout,
                     VkPipelineLayout* pipeline_layout,
                     VkPipeline* pipeline,
                     VkDescriptorUpdateTemplateKHR* descriptor_update_template,
                     ShaderInfo& shader_info) const;

protected:
    const VulkanDevice* vkdev;

private:
    PipelineCache(const PipelineCache&) = delete;
    PipelineCache& operator=(const PipelineCache&) = delete;

    PipelineCachePrivate* const d;
};

} // namespace ncnn

#endif // NCNN_PIPELINECACHE_H
