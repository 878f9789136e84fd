/*
 * Caches compiled compute pipelines for one device, keyed on the SPIR-V words, specialization
 * values, local size and subgroup size. get_pipeline resolves the shader's binding info, then
 * scans the entries linearly under the mutex for an equal key. On a miss it builds the shader
 * module, descriptor set layout, pipeline layout and pipeline through create_entry. It appends the
 * new entry on success and destroys any partly built objects on failure. The entries own every
 * handle until clear or the destructor destroys them, so handles handed out remain usable only
 * until then.
 */
#include "pipelinecache.h"

#include "spirv_module.h"
#include "vulkan_loader.h"

#include <string.h>

namespace ncnn {

namespace {

// The key fields must all match for reuse, and the value fields hold the handles built for that
// key.
struct CacheEntry
{
    // key
    std::vector<uint32_t> spirv;
    std::vector<uint32_t> specializations;
    uint32_t local_size[3];
    uint32_t subgroup_size;

    // value
    VkShaderModule shader_module;
    VkDescriptorSetLayout descriptorset_layout;
    VkPipelineLayout pipeline_layout;
    VkPipeline pipeline;
    ShaderInfo shader_info;
};

// Objects are destroyed in reverse creation order, and null handles are skipped so a partly built
// entry can be passed in.
void destroy_objects(VkDevice device, VkShaderModule module, VkDescriptorSetLayout dsl, VkPipelineLayout layout, VkPipeline pipeline)
{
    if (pipeline)
        vkDestroyPipeline(device, pipeline, 0);
    if (layout)
        vkDestroyPipelineLayout(device, layout, 0);
    if (dsl)
        vkDestroyDescriptorSetLayout(device, dsl, 0);
    if (module)
        vkDestroyShaderModule(device, module, 0);
}

} // namespace

class PipelineCachePrivate
{
public:
    mutable Mutex lock;
    // The members are mutable so that the const get_pipeline can lock and append.
    mutable std::vector<CacheEntry> entries;
};

PipelineCache::PipelineCache(const VulkanDevice* _vkdev)
    : vkdev(_vkdev), d(new PipelineCachePrivate)
{
}

PipelineCache::~PipelineCache()
{
    // clear runs before d is deleted because it needs both the entries and the mutex.
    clear();
    delete d;
}

void PipelineCache::clear()
{
    MutexLockGuard lock(d->lock);
    for (size_t i = 0; i < d->entries.size(); i++)
    {
        const CacheEntry& e = d->entries[i];
        destroy_objects(vkdev->vkdevice(), e.shader_module, e.descriptorset_layout, e.pipeline_layout, e.pipeline);
    }
    d->entries.clear();
}

size_t PipelineCache::size() const
{
    MutexLockGuard lock(d->lock);
    return d->entries.size();
}

// Builds the Vulkan objects of one entry; 0 or -1.
static int create_entry(const VulkanDevice* vkdev, CacheEntry& e)
{
    const ShaderInfo& si = e.shader_info;
    for (int i = 0; i < si.binding_count; i++)
    {
        // Binding types 2 and 3 are rejected outright. Type 4 is rejected only when the device
        // lacks uniform texel buffer support, matching the log text.
        if (si.binding_types[i] == 2 || si.binding_types[i] == 3)
        {
            NCNN_LOGE("image binding %d is not supported", i);
            return -1;
        }
        if (si.binding_types[i] == 4 && !vkdev->info.support_uniform_texel_buffer())
        {
            NCNN_LOGE("texel buffer binding %d: the device reads no fp32 uniform texel buffers", i);
            return -1;
        }
    }
    // Push constants are counted as 4-byte words and checked against the device limit before any
    // object is created.
    const uint32_t push_bytes = (uint32_t)si.push_constant_count * 4;
    if (push_bytes > vkdev->info.max_push_constants_size())
    {
        NCNN_LOGE("push constants of %u bytes exceed the device limit %u", push_bytes, vkdev->info.max_push_constants_size());
        return -1;
    }

    std::vector<uint32_t> patched;
    // The local size is written into a copy of the module, so the stored key SPIR-V stays
    // unmodified for later comparisons.
    if (patch_local_size(e.spirv.data(), e.spirv.size() * 4, e.local_size[0], e.local_size[1], e.local_size[2], patched) != 0)
        return -1;

    VkDevice device = vkdev->vkdevice();

    VkShaderModuleCreateInfo smci = {};
    smci.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    smci.codeSize = patched.size() * 4;
    smci.pCode = patched.data();
    VkResult ret = vkCreateShaderModule(device, &smci, 0, &e.shader_module);
    if (ret != VK_SUCCESS)
    {
        NCNN_LOGE("vkCreateShaderModule failed %d", ret);
        return -1;
    }

    // unused slots are laid out as storage buffers too
    std::vector<VkDescriptorSetLayoutBinding> bindings(si.binding_count);
    for (int i = 0; i < si.binding_count; i++)
    {
        bindings[i].binding = i;
        bindings[i].descriptorType = si.binding_types[i] == 4 ? VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        bindings[i].descriptorCount = 1;
        bindings[i].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
        bindings[i].pImmutableSamplers = 0;
    }
    VkDescriptorSetLayoutCreateInfo dslci = {};
    dslci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    dslci.bindingCount = (uint32_t)bindings.size();
    dslci.pBindings = bindings.empty() ? 0 : bindings.data();
    ret = vkCreateDescriptorSetLayout(device, &dslci, 0, &e.descriptorset_layout);
    if (ret != VK_SUCCESS)
    {
        NCNN_LOGE("vkCreateDescriptorSetLayout failed %d", ret);
        return -1;
    }

    VkPushConstantRange push_range = {};
    push_range.stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
    push_range.offset = 0;
    push_range.size = push_bytes;
    VkPipelineLayoutCreateInfo plci = {};
    plci.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    plci.setLayoutCount = 1;
    plci.pSetLayouts = &e.descriptorset_layout;
    // Vulkan requires a push constant range to have a nonzero size, so the range is omitted when
    // the shader has none.
    plci.pushConstantRangeCount = push_bytes ? 1 : 0;
    plci.pPushConstantRanges = push_bytes ? &push_range : 0;
    ret = vkCreatePipelineLayout(device, &plci, 0, &e.pipeline_layout);
    if (ret != VK_SUCCESS)
    {
        NCNN_LOGE("vkCreatePipelineLayout failed %d", ret);
        return -1;
    }

    // value i goes to constant_id i; 233/234/235 carry the local size
    std::vector<uint32_t> values = e.specializations;
    std::vector<uint32_t> ids(values.size());
    for (size_t i = 0; i < ids.size(); i++)
        ids[i] = (uint32_t)i;
    // The local size goes to constant ids 233-235 unless the caller's list already reaches that
    // index. For example, 3 caller values give ids 0,1,2,233,234,235.
    for (uint32_t axis = 0; axis < 3; axis++)
    {
        if (values.size() > 233 + axis)
            continue;
        ids.push_back(233 + axis);
        values.push_back(e.local_size[axis]);
    }
    std::vector<VkSpecializationMapEntry> map(values.size());
    for (size_t i = 0; i < map.size(); i++)
    {
        map[i].constantID = ids[i];
        // Values are packed back to back, so entry i reads the 4 bytes at offset i*4 of values.
        map[i].offset = (uint32_t)(i * 4);
        map[i].size = 4;
    }
    VkSpecializationInfo spec = {};
    spec.mapEntryCount = (uint32_t)map.size();
    spec.pMapEntries = map.data();
    spec.dataSize = values.size() * 4;
    spec.pData = values.data();

    VkComputePipelineCreateInfo cpci = {};
    cpci.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    cpci.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    cpci.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    cpci.stage.module = e.shader_module;
    cpci.stage.pName = "main";
    cpci.stage.pSpecializationInfo = &spec;
    cpci.layout = e.pipeline_layout;
    ret = vkCreateComputePipelines(device, 0, 1, &cpci, 0, &e.pipeline);
    if (ret != VK_SUCCESS)
    {
        NCNN_LOGE("vkCreateComputePipelines failed %d", ret);
        return -1;
    }
    return 0;
}

int PipelineCache::get_pipeline(const uint32_t* spv_data, size_t spv_data_size, const std::vector<vk_specialization_type>& specializations,
                                uint32_t local_size_x, uint32_t local_size_y, uint32_t local_size_z, uint32_t subgroup_size,
                                VkShaderModule* shader_module,
                                VkDescriptorSetLayout* descriptorset_layout,
                                VkPipelineLayout* pipeline_layout,
                                VkPipeline* pipeline,
                                VkDescriptorUpdateTemplateKHR* descriptor_update_template,
                                ShaderInfo& shader_info) const
{
    CacheEntry key;
    // shader_info is zeroed first so fields not set by resolve_shader_info hold 0.
    memset(&key.shader_info, 0, sizeof(key.shader_info));
    if (resolve_shader_info(spv_data, spv_data_size, key.shader_info) != 0)
        return -1;

    // spv_data_size is in bytes, so a trailing partial word is dropped from the key.
    key.spirv.assign(spv_data, spv_data + spv_data_size / 4);
    key.specializations.resize(specializations.size());
    for (size_t i = 0; i < specializations.size(); i++)
        key.specializations[i] = specializations[i].u32;
    key.local_size[0] = local_size_x;
    key.local_size[1] = local_size_y;
    key.local_size[2] = local_size_z;
    key.subgroup_size = subgroup_size;
    key.shader_module = 0;
    key.descriptorset_layout = 0;
    key.pipeline_layout = 0;
    key.pipeline = 0;

    // The SPIR-V is parsed before the lock is taken, but building happens under it, so concurrent
    // requests for the same key build only once.
    MutexLockGuard lock(d->lock);

    const CacheEntry* found = 0;
    for (size_t i = 0; i < d->entries.size() && !found; i++)
    {
        const CacheEntry& e = d->entries[i];
        if (e.local_size[0] == key.local_size[0] && e.local_size[1] == key.local_size[1] && e.local_size[2] == key.local_size[2]
                && e.subgroup_size == key.subgroup_size && e.specializations == key.specializations && e.spirv == key.spirv)
            found = &e;
    }

    if (!found)
    {
        if (create_entry(vkdev, key) != 0)
        {
            // On a miss that fails, only the objects created so far are destroyed and nothing is
            // added to the cache.
            destroy_objects(vkdev->vkdevice(), key.shader_module, key.descriptorset_layout, key.pipeline_layout, key.pipeline);
            return -1;
        }
        d->entries.push_back(key);
        // found is taken after push_back, so a vector reallocation cannot leave it dangling.
        found = &d->entries.back();
    }

    if (shader_module)
        *shader_module = found->shader_module;
    if (descriptorset_layout)
        *descriptorset_layout = found->descriptorset_layout;
    if (pipeline_layout)
        *pipeline_layout = found->pipeline_layout;
    if (pipeline)
        *pipeline = found->pipeline;
    if (descriptor_update_template)
        *descriptor_update_template = 0;
    shader_info = found->shader_info;
    return 0;
}

} // namespace ncnn
