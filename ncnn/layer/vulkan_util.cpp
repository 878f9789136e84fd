/*
 * Turns registered shader texts into SPIR-V and pipelines, and gives the Vulkan layers checks
 * against device limits plus a blob constructor. create_layer_pipeline gets its words from
 * layer_shader_spirv, which compiles each cache key at most once into a process-wide map guarded
 * by one mutex. The texel and vec4 helpers decide which pipeline form suits a tensor, and
 * create_blob makes fp32 outputs after the same buffer-range check.
 */
#include "vulkan_util.h"

#include "gpu.h"
#include "layer/shader_registry.h"
#include "option.h"
#include "platform.h"

#include <string.h>

#include <map>
#include <string>

namespace ncnn {

namespace {

// Function-local statics are built on first use, so they do not depend on static initialization
// order across files.
Mutex& spirv_cache_lock()
{
    static Mutex lock;
    return lock;
}

std::map<std::string, std::vector<uint32_t> >& spirv_cache()
{
    static std::map<std::string, std::vector<uint32_t> > cache;
    return cache;
}

// The shader's name and what compile_spirv_module reads from the Option: its
// device, the storage and arithmetic types, local memory and the target
// Vulkan version.
std::string spirv_cache_key(const char* shader_name, const Option& opt)
{
    const bool flags[] = {
        opt.use_fp16_packed, opt.use_fp16_storage, opt.use_fp16_arithmetic, opt.use_fp16_uniform,
        opt.use_int8_packed, opt.use_int8_storage, opt.use_int8_arithmetic, opt.use_int8_uniform,
        opt.use_bf16_storage, opt.use_shader_local_memory, opt.use_subgroup_ops || opt.use_cooperative_matrix,
    };
    // Key format: the shader name, '/', the device index, '/', then eleven 0 or 1 characters, one
    // per flag in the order above.
    std::string key = shader_name;
    key += '/';
    key += std::to_string(opt.vulkan_device_index);
    key += '/';
    for (bool f : flags)
        key += f ? '1' : '0';
    return key;
}

} // namespace

int layer_shader_spirv(const VulkanDevice* vkdev, const char* shader_name, const Option& opt, std::vector<uint32_t>& spirv)
{
    const char* text = layer_shader_text(shader_name);
    if (!text)
    {
        NCNN_LOGE("no shader %s", shader_name);
        return -1;
    }

    Option compile_opt = opt;
    // The device index is taken from vkdev, so the key and the compile follow the device actually
    // used, whatever opt names.
    compile_opt.vulkan_device_index = vkdev->info.device_index();
    // The lock is held through compilation, so concurrent first requests for one key compile it
    // only once.
    MutexLockGuard guard(spirv_cache_lock());
    // operator[] inserts an empty entry on a miss; an empty entry means not yet compiled.
    std::vector<uint32_t>& cached = spirv_cache()[spirv_cache_key(shader_name, compile_opt)];
    if (cached.empty() && compile_spirv_module(text, (int)strlen(text), compile_opt, cached) != 0)
    {
        NCNN_LOGE("compile shader %s failed", shader_name);
        // Clearing the entry lets a later call try again.
        cached.clear();
        return -1;
    }
    spirv = cached;
    return 0;
}

Pipeline* create_layer_pipeline(const VulkanDevice* vkdev, const char* shader_name, const Option& opt,
                                const std::vector<vk_specialization_type>& specializations,
                                int local_x, int local_y, int local_z)
{
    std::vector<uint32_t> spirv;
    if (layer_shader_spirv(vkdev, shader_name, opt, spirv) != 0)
        return 0;

    Pipeline* pipeline = new Pipeline(vkdev);
    pipeline->set_optimal_local_size_xyz(local_x, local_y, local_z);
    if (pipeline->create(spirv.data(), spirv.size() * 4, specializations) != 0)
    {
        NCNN_LOGE("create pipeline %s failed", shader_name);
        delete pipeline;
        return 0;
    }
    return pipeline;
}

bool fits_storage_buffer(const VulkanDevice* vkdev, size_t elements, const char* who)
{
    size_t limit = vkdev->info.max_storage_buffer_range();
    // Dividing the limit instead of multiplying elements cannot overflow; each element is four
    // bytes.
    if (elements > limit / 4)
    {
        NCNN_LOGE("%s: tensor of %zu floats exceeds the device's storage buffer range of %zu bytes", who, elements, limit);
        return false;
    }
    return true;
}

namespace {

bool texels_readable(const VulkanDevice* vkdev, const VkMat& m, size_t texels)
{
    const GpuInfo& info = vkdev->info;
    const size_t alignment = info.texel_buffer_offset_alignment();
    // An alignment of 0 or 1 imposes no offset constraint.
    return info.support_uniform_texel_buffer() && m.elemsize == 4 && m.elempack == 1
           && (alignment <= 1 || m.buffer_offset() % alignment == 0) && texels <= info.max_texel_buffer_elements();
}

} // namespace

bool texel_readable(const VulkanDevice* vkdev, const VkMat& m)
{
    return texels_readable(vkdev, m, m.total());
}

VkMat vec4_texels(const VkMat& m)
{
    VkMat v = m;
    v.dims = 1;
    // The same buffer is seen as one row of total / 4 vec4 texels, so 100 floats become w = 25.
    v.w = (int)(m.total() / 4);
    v.h = v.d = v.c = 1;
    v.cstep = v.w;
    v.elemsize = 16;
    v.elempack = 4;
    return v;
}

bool vec4_texels_readable(const VulkanDevice* vkdev, const VkMat& m)
{
    return m.total() % 4 == 0 && texels_readable(vkdev, m, m.total() / 4);
}

void create_vec4_pipelines(const VulkanDevice* vkdev, const char* name, const Option& opt,
                           const std::vector<vk_specialization_type>& specializations, Pipeline*& storage, Pipeline*& texel)
{
    storage = create_layer_pipeline(vkdev, name, opt, specializations, 64, 1, 1);
    texel = 0;
    if (vkdev->info.support_uniform_texel_buffer())
        texel = create_layer_pipeline(vkdev, (std::string(name) + "_texel").c_str(), opt, specializations, 64, 1, 1);
}

LayerForm vec4_rows_form(const VulkanDevice* vkdev, int dims, int outw, int outcstep, int outc, const VkMat& bottom,
                         const Pipeline* storage, const Pipeline* texel)
{
    // The vec4 forms need at most 3 dims, rows of 16 or more, whole vec4s per channel, and a
    // channel count within the y work group count, since each channel is one row of the dispatch.
    if (dims > 3 || outw < 16 || outcstep % 4 != 0 || (uint32_t)outc > vkdev->info.max_workgroup_count_y())
        return FORM_GENERAL;
    if (texel && texel_readable(vkdev, bottom))
        return FORM_VEC4_TEXEL;
    return storage ? FORM_VEC4_STORAGE : FORM_GENERAL;
}

int create_blob(VkMat& m, int dims, int w, int h, int d, int c, const VulkanDevice* vkdev, const Option& opt, const char* who)
{
    if (w <= 0 || h <= 0 || d <= 0 || c <= 0)
    {
        NCNN_LOGE("%s: invalid output shape %d x %d x %d x %d", who, w, h, d, c);
        return -100;
    }
    // per-channel size rounded up to 16 bytes, as the tensor lays it out
    size_t plane = (size_t)w * h * d;
    // Example: 10 x 3 x 1 x 5 has a plane of 30, rounded up to 32, so 160 elements are checked.
    size_t elements = ((plane + 3) / 4 * 4) * c;
    // The product is also taken in double, so shapes far beyond any buffer are rejected without
    // relying on size_t arithmetic.
    if ((double)w * h * d * c > 1e15 || !fits_storage_buffer(vkdev, elements, who))
        return -100;
    if (!opt.blob_vkallocator)
    {
        NCNN_LOGE("%s: no blob allocator", who);
        return -100;
    }

    // h is used from 2 dims, c from 3 and d only at 4; each element is 4 bytes.
    if (dims == 1)
        m.create(w, 4u, opt.blob_vkallocator);
    else if (dims == 2)
        m.create(w, h, 4u, opt.blob_vkallocator);
    else if (dims == 3)
        m.create(w, h, c, 4u, opt.blob_vkallocator);
    else
        m.create(w, h, d, c, 4u, opt.blob_vkallocator);
    if (m.empty())
    {
        NCNN_LOGE("%s: out of device memory", who);
        return -100;
    }
    return 0;
}

} // namespace ncnn
