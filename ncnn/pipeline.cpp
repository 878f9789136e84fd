/*
 * Holds one compute pipeline's workgroup size and subgroup size, and obtains its Vulkan objects
 * from the device's PipelineCache. Callers set the local size, and optionally the subgroup size,
 * before create, because create sends the current values as part of the cache key.
 * set_optimal_local_size_xyz first clamps a wanted size to the device limits and then calls
 * set_local_size_xyz, which pads it to fit the subgroup. create copies the cached handles and
 * shader info into the members, which the accessors return.
 */
#include "pipeline.h"

#include "pipelinecache.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace ncnn {

Pipeline::Pipeline(const VulkanDevice* _vkdev)
    : vkdev(_vkdev), shader_module_(0), descriptorset_layout_(0), pipeline_layout_(0), pipeline_(0), descriptor_update_template_(0),
      local_size_x_(1), local_size_y_(1), local_size_z_(1), subgroup_size_(1)
{
    // shader_info starts zeroed, so the accessor returns zeros until create succeeds.
    memset(&shader_info_, 0, sizeof(shader_info_));
    // Without a device the subgroup size stays 1, and set_local_size_xyz then adds no padding.
    if (vkdev)
        subgroup_size_ = vkdev->info.subgroup_size();
}

Pipeline::~Pipeline()
{
}

void Pipeline::set_optimal_local_size_xyz(int w, int h, int c)
{
    // An all-zero request, as from an empty Mat, falls back to 4x4x4.
    if (w == 0 && h == 0 && c == 0)
    {
        w = 4;
        h = 4;
        c = 4;
    }
    // a zero or negative extent would make an invalid work group
    w = std::max(w, 1);
    h = std::max(h, 1);
    c = std::max(c, 1);

    if (!vkdev)
        return set_local_size_xyz(w, h, c);

    const int max_invocations = (int)vkdev->info.max_workgroup_invocations();
    w = std::min(w, (int)vkdev->info.max_workgroup_size_x());
    h = std::min(h, (int)vkdev->info.max_workgroup_size_y());
    c = std::min(c, (int)vkdev->info.max_workgroup_size_z());
    // z is also capped by the total invocation limit, so that dividing by c below never yields a
    // zero budget for w*h.
    c = std::min(c, max_invocations);

    if ((long long)w * h * c <= max_invocations)
        return set_local_size_xyz(w, h, c);

    // Otherwise w and h are halved together until their product falls below the square root of
    // max_invocations/c or both reach 1, while c is kept.
    const int wh_max = std::max(1, (int)sqrt((double)(max_invocations / c)));
    while ((long long)w * h >= wh_max && (w > 1 || h > 1))
    {
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    set_local_size_xyz(w, h, c);
}

void Pipeline::set_optimal_local_size_xyz(const Mat& local_size_xyz)
{
    set_optimal_local_size_xyz(local_size_xyz.w, local_size_xyz.h, local_size_xyz.c);
}

static int trailing_zero_bits(uint32_t v)
{
    int n = 0;
    // The v != 0 test stops the loop on zero, which has no lowest set bit.
    while (v && !(v & 1))
    {
        v >>= 1;
        n++;
    }
    return n;
}

void Pipeline::set_local_size_xyz(int w, int h, int c)
{
    uint32_t size[3] = {(uint32_t)std::max(w, 1), (uint32_t)std::max(h, 1), (uint32_t)std::max(c, 1)};

    const uint32_t subgroup = subgroup_size_ > 0 ? subgroup_size_ : 1;
    // need_bits is the power of two in the subgroup size. For example, a subgroup of 32 needs 5
    // bits, and a size of 8x1x1 has 3.
    const int need_bits = trailing_zero_bits(subgroup);
    const int have_bits = trailing_zero_bits(size[0]) + trailing_zero_bits(size[1]) + trailing_zero_bits(size[2]);
    if (have_bits < need_bits)
    {
        // grow the axes larger than 1 (x when none is), splitting the missing
        // power of two evenly; x, the innermost, takes the remainder
        int grown[3];
        int grown_count = 0;
        for (int i = 0; i < 3; i++)
        {
            if (size[i] > 1)
                grown[grown_count++] = i;
        }
        if (grown_count == 0)
            grown[grown_count++] = 0;

        const int missing = need_bits - have_bits;
        for (int k = 0; k < grown_count; k++)
        {
            const int axis = grown[k];
            // The missing bits are split evenly across the grown axes, with the first axis taking
            // the remainder. For example, 4x4x1 with a subgroup of 32 is missing 1 bit, which goes
            // entirely to x.
            const int extra = missing / grown_count + (k == 0 ? missing % grown_count : 0);
            if (extra == 0)
                continue;
            const uint32_t multiple = 1u << (trailing_zero_bits(size[axis]) + extra);
            // Rounds up to the next multiple of 2^(current bits + extra). In the example above,
            // x=4 becomes 8, giving 8x4x1 = 32 invocations; 8x1x1 becomes 32x1x1.
            size[axis] = (size[axis] + multiple - 1) / multiple * multiple;
        }
    }

    local_size_x_ = size[0];
    local_size_y_ = size[1];
    local_size_z_ = size[2];
}

void Pipeline::set_subgroup_size(uint32_t subgroup_size)
{
    if (!vkdev)
        return;
    // The request is clamped into the device's supported subgroup range. Without a device, the
    // size stays as set by the constructor.
    subgroup_size_ = std::min(std::max(subgroup_size, vkdev->info.min_subgroup_size()), vkdev->info.max_subgroup_size());
}

int Pipeline::create(const uint32_t* spv_data, size_t spv_data_size, const std::vector<vk_specialization_type>& specializations)
{
    // Building needs both a device and its cache, because the objects live in the cache.
    if (!vkdev || !vkdev->get_pipeline_cache())
    {
        NCNN_LOGE("Pipeline::create without a vulkan device");
        return -1;
    }

    // The current local size and subgroup size go into the cache key, so changing them after
    // create has no effect until create is called again.
    return vkdev->get_pipeline_cache()->get_pipeline(spv_data, spv_data_size, specializations,
                                                     local_size_x_, local_size_y_, local_size_z_, subgroup_size_,
                                                     &shader_module_, &descriptorset_layout_, &pipeline_layout_, &pipeline_,
                                                     &descriptor_update_template_, shader_info_);
}

VkShaderModule Pipeline::shader_module() const { return shader_module_; }
VkDescriptorSetLayout Pipeline::descriptorset_layout() const { return descriptorset_layout_; }
VkPipelineLayout Pipeline::pipeline_layout() const { return pipeline_layout_; }
VkPipeline Pipeline::pipeline() const { return pipeline_; }
VkDescriptorUpdateTemplateKHR Pipeline::descriptor_update_template() const { return descriptor_update_template_; }
const ShaderInfo& Pipeline::shader_info() const { return shader_info_; }
uint32_t Pipeline::local_size_x() const { return local_size_x_; }
uint32_t Pipeline::local_size_y() const { return local_size_y_; }
uint32_t Pipeline::local_size_z() const { return local_size_z_; }

} // namespace ncnn
