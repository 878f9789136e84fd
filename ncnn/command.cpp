/*
 * Records Vulkan compute work into one command buffer and runs it synchronously. VkCompute follows
 * a small state machine: the constructor begins recording, record_* calls append copies, fills and
 * dispatches, submit_and_wait ends the buffer, submits it and blocks on a fence, and reset() must
 * run before recording again. Every recorded command passes its buffer ranges through
 * track_access, which adds a memory barrier only on a hazard. Staging mats, texel views and
 * descriptor pools belong to the private state until reset, and device-to-host copies are finished
 * on the host after the fence. VkTransfer wraps a VkCompute for uploads and writes straight into
 * mappable memory when it can.
 */
#include "command.h"

#include "gpu.h"
#include "option.h"
#include "pipeline.h"
#include "testing_counters.h"
#include "vulkan_loader.h"

#include <string.h>

namespace ncnn {

namespace {

// A byte range of a device buffer touched by a recorded command.
struct BufferRange
{
    VkBuffer buffer;
    // Absolute offset within buffer (the mat's buffer_offset), not relative to the mat.
    size_t offset;
    size_t size;
};

// Half-open byte intervals on the same buffer, so ranges that only touch do not overlap. Example:
// a at 0 with size 16 and b at 16 with size 8 give 0 < 24, but 16 < 16 fails, so there is no
// overlap.
bool overlaps(const BufferRange& a, const BufferRange& b)
{
    return a.buffer == b.buffer && a.offset < b.offset + b.size && b.offset < a.offset + a.size;
}

bool overlaps_any(const BufferRange& r, const std::vector<BufferRange>& list)
{
    for (size_t i = 0; i < list.size(); i++)
    {
        if (overlaps(r, list[i]))
            return true;
    }
    return false;
}

// Whole extent of a mat as total() * elemsize bytes from its buffer offset; callers that copy
// fewer bytes shrink size afterwards.
BufferRange range_of(const VkMat& m)
{
    BufferRange r;
    r.buffer = m.buffer();
    r.offset = m.buffer_offset();
    r.size = m.total() * m.elemsize;
    return r;
}

// A pending device-to-host copy: src is host-mapped device memory read after the fence, and dst is
// the host mat it is copied into.
struct Download
{
    VkMat src;
    Mat dst;
};

// Sets per descriptor pool; each pool also reserves 16 storage-buffer and 16 texel-buffer
// descriptors per set, 1024 of each.
const uint32_t kSetsPerPool = 64;

// Used on both sides of hazard barriers, because copies, fills and dispatches all run in the
// compute or transfer stage.
const VkPipelineStageFlags kWorkStages = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
const VkAccessFlags kWorkAccess = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;

} // namespace

class VkComputePrivate
{
public:
    // Broken until the constructor has begun recording; Submitted from submit_and_wait until
    // reset() begins a new recording.
    enum State
    {
        Broken,
        Recording,
        Submitted
    };

    State state = Broken;
    VkCommandPool command_pool = 0;
    VkCommandBuffer command_buffer = 0;
    VkFence fence = 0;

    // Pools are filled in order and kept across resets; current_pool indexes the one in use and
    // sets_used counts the sets taken from it.
    std::vector<VkDescriptorPool> descriptor_pools;
    size_t current_pool = 0;
    uint32_t sets_used = 0;

    // staging buffers and texel views live until reset
    std::vector<VkMat> staging;
    std::vector<VkBufferView> buffer_views;
    // device to host copies done after the fence
    std::vector<Download> downloads;

    // ranges read and written since the last barrier
    std::vector<BufferRange> reads;
    std::vector<BufferRange> writes;

    // Work groups dispatched since the last reset.
    uint64_t pending_dispatch = 0;

    // a recording was refused since the last reset: nothing may be submitted
    bool refused = false;
};

// On failure the state becomes Broken, which only a later successful reset() leaves.
static int begin_recording(const VulkanDevice* vkdev, VkComputePrivate* d)
{
    (void)vkdev;
    VkCommandBufferBeginInfo bi = {};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    VkResult ret = vkBeginCommandBuffer(d->command_buffer, &bi);
    if (ret != VK_SUCCESS)
    {
        NCNN_LOGE("vkBeginCommandBuffer failed %d", ret);
        d->state = VkComputePrivate::Broken;
        return -1;
    }
    d->state = VkComputePrivate::Recording;
    return 0;
}

// Every record call and submit_and_wait checks this first, so a call made between a submit and
// reset() is logged and fails instead of touching an ended command buffer.
static bool can_record(const VkComputePrivate* d, const char* what)
{
    if (d->state == VkComputePrivate::Recording)
        return true;
    if (d->state == VkComputePrivate::Submitted)
        NCNN_LOGE("%s: call reset() after submit_and_wait() before recording again", what);
    else
        NCNN_LOGE("%s: command buffer unusable", what);
    return false;
}

// Host data into the mapped memory of dst, a mat of the same shape. A view
// whose channel step differs from the packed one is copied channel by channel.
static void copy_to_mapped(const VkMat& dst, const Mat& src)
{
    unsigned char* out = (unsigned char*)dst.mapped_ptr();
    // With equal channel steps the layouts match and one memcpy covers everything; otherwise each
    // channel's packed plane is copied to its own cstep offset, with d counted as 1 when zero.
    // Example: w 5, h 4, d 0 give a plane of 20 * elemsize bytes.
    if (src.cstep == dst.cstep)
    {
        memcpy(out, src.data, dst.total() * dst.elemsize);
    }
    else
    {
        const size_t plane = (size_t)src.w * src.h * (src.d > 0 ? src.d : 1) * src.elemsize;
        for (int q = 0; q < src.c; q++)
            memcpy(out + dst.cstep * q * dst.elemsize, (const unsigned char*)src.data + src.cstep * q * src.elemsize, plane);
    }
    // The flush is requested once, after every channel has been written.
    dst.allocator->flush(dst.data);
}

// Checks shared by the record_clone overloads; logs the reason when false.
static bool clone_ready(const VkComputePrivate* d, bool source_empty, const char* missing_allocator)
{
    // The checks run in a fixed order (state, then source, then allocator), so a call after a
    // submit reports the state error even when the source is also empty.
    if (!can_record(d, "record_clone"))
        return false;
    if (source_empty)
    {
        NCNN_LOGE("record_clone: empty source");
        return false;
    }
    if (missing_allocator)
    {
        NCNN_LOGE("record_clone: option has no %s", missing_allocator);
        return false;
    }
    return true;
}

// A refused recording: dst holds nothing and the command fails until reset.
template <typename T>
static void refuse(VkComputePrivate* d, T& dst)
{
    // dst is released so the caller never holds a mat that no recorded command fills. Once refused
    // is set, the next submit_and_wait returns -1 without submitting.
    dst.release();
    d->refused = true;
}

// Records a memory barrier if the command touching these ranges conflicts
// with one recorded since the last barrier (read after write, write after
// read or write), then notes the ranges.
static void track_access(VkComputePrivate* d, const std::vector<BufferRange>& reads, const std::vector<BufferRange>& writes)
{
    // Two reads of one range never conflict. Example: an upload writes its target range, and a
    // later dispatch binding that mat reads it, so a barrier is recorded before the dispatch.
    bool hazard = false;
    for (size_t i = 0; i < reads.size() && !hazard; i++)
        hazard = overlaps_any(reads[i], d->writes);
    for (size_t i = 0; i < writes.size() && !hazard; i++)
        hazard = overlaps_any(writes[i], d->writes) || overlaps_any(writes[i], d->reads);

    if (hazard)
    {
        VkMemoryBarrier barrier = {};
        barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
        barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = kWorkAccess;
        vkCmdPipelineBarrier(d->command_buffer, kWorkStages, kWorkStages, 0, 1, &barrier, 0, 0, 0, 0);
        // After the barrier every earlier access is ordered, so the lists restart and then hold
        // only this command's ranges.
        d->reads.clear();
        d->writes.clear();
    }
    d->reads.insert(d->reads.end(), reads.begin(), reads.end());
    d->writes.insert(d->writes.end(), writes.begin(), writes.end());
}

static void record_copy(VkComputePrivate* d, const VkMat& src, const VkMat& dst, size_t size)
{
    // Both ranges are cut to size bytes before tracking, so a partial copy conflicts only with the
    // bytes it touches.
    BufferRange r = range_of(src);
    BufferRange w = range_of(dst);
    r.size = size;
    w.size = size;
    track_access(d, std::vector<BufferRange>(1, r), std::vector<BufferRange>(1, w));

    VkBufferCopy region;
    region.srcOffset = src.buffer_offset();
    region.dstOffset = dst.buffer_offset();
    region.size = size;
    vkCmdCopyBuffer(d->command_buffer, src.buffer(), dst.buffer(), 1, &region);
}

static void destroy_buffer_views(const VulkanDevice* vkdev, VkComputePrivate* d)
{
    for (size_t i = 0; i < d->buffer_views.size(); i++)
        vkDestroyBufferView(vkdev->vkdevice(), d->buffer_views[i], 0);
    d->buffer_views.clear();
}

// A texel view of fp32 elements of one or four components (elempack 1 or 4)
// over m's range, kept until reset; 0 (logged) when m cannot be viewed so.
static VkBufferView create_buffer_view(const VulkanDevice* vkdev, VkComputePrivate* d, const VkMat& m, int binding)
{
    VkFormat format = VK_FORMAT_UNDEFINED;
    if (m.elemsize == 4 && m.elempack == 1)
        format = VK_FORMAT_R32_SFLOAT;
    else if (m.elemsize == 16 && m.elempack == 4)
        format = VK_FORMAT_R32G32B32A32_SFLOAT;
    if (format == VK_FORMAT_UNDEFINED)
    {
        NCNN_LOGE("record_pipeline: texel binding %d needs fp32 elements of elempack 1 or 4, not elemsize %zu elempack %d", binding, m.elemsize, m.elempack);
        return 0;
    }
    const size_t alignment = vkdev->info.texel_buffer_offset_alignment();
    // A texel view must start at a multiple of the device's texel offset alignment; an alignment
    // of 0 or 1 imposes nothing.
    if (alignment > 1 && m.buffer_offset() % alignment != 0)
    {
        NCNN_LOGE("record_pipeline: texel binding %d at offset %zu, not a multiple of %zu", binding, m.buffer_offset(), alignment);
        return 0;
    }
    // The limit counts texels; each element counted by total() is one texel, of one or four
    // components.
    if (m.total() > vkdev->info.max_texel_buffer_elements())
    {
        NCNN_LOGE("record_pipeline: texel binding %d of %zu elements exceeds maxTexelBufferElements %u", binding, m.total(), vkdev->info.max_texel_buffer_elements());
        return 0;
    }

    VkBufferViewCreateInfo ci = {};
    ci.sType = VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO;
    ci.buffer = m.buffer();
    ci.format = format;
    ci.offset = m.buffer_offset();
    ci.range = m.total() * m.elemsize;
    VkBufferView view = 0;
    VkResult ret = vkCreateBufferView(vkdev->vkdevice(), &ci, 0, &view);
    if (ret != VK_SUCCESS)
    {
        NCNN_LOGE("vkCreateBufferView failed %d", ret);
        return 0;
    }
    // Kept in buffer_views so the view outlives the recorded dispatch; reset() and the destructor
    // destroy it.
    d->buffer_views.push_back(view);
    return view;
}

static VkDescriptorSet allocate_descriptor_set(const VulkanDevice* vkdev, VkComputePrivate* d, VkDescriptorSetLayout layout)
{
    // A full pool moves allocation to the next one, so pools left from before a reset are reused
    // before any new pool is made. Example: the 65th set after a reset goes to pool 1 if it
    // exists, otherwise to a newly created pool.
    if (d->current_pool < d->descriptor_pools.size() && d->sets_used == kSetsPerPool)
    {
        d->current_pool++;
        d->sets_used = 0;
    }
    // Reached when no pool exists yet or every existing one is full.
    if (d->current_pool == d->descriptor_pools.size())
    {
        VkDescriptorPoolSize sizes[2];
        sizes[0].type = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        sizes[0].descriptorCount = kSetsPerPool * 16;
        sizes[1].type = VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
        sizes[1].descriptorCount = kSetsPerPool * 16;
        VkDescriptorPoolCreateInfo ci = {};
        ci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        ci.maxSets = kSetsPerPool;
        ci.poolSizeCount = 2;
        ci.pPoolSizes = sizes;
        VkDescriptorPool pool = 0;
        VkResult ret = vkCreateDescriptorPool(vkdev->vkdevice(), &ci, 0, &pool);
        if (ret != VK_SUCCESS)
        {
            NCNN_LOGE("vkCreateDescriptorPool failed %d", ret);
            return 0;
        }
        d->descriptor_pools.push_back(pool);
        d->sets_used = 0;
    }

    VkDescriptorSetAllocateInfo ai = {};
    ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    ai.descriptorPool = d->descriptor_pools[d->current_pool];
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &layout;
    VkDescriptorSet set = 0;
    VkResult ret = vkAllocateDescriptorSets(vkdev->vkdevice(), &ai, &set);
    if (ret != VK_SUCCESS)
    {
        NCNN_LOGE("vkAllocateDescriptorSets failed %d", ret);
        return 0;
    }
    // Counted only on success, so a failed allocation does not move toward the next pool.
    d->sets_used++;
    return set;
}

VkCompute::VkCompute(const VulkanDevice* _vkdev)
    : vkdev(_vkdev), d(new VkComputePrivate)
{
    // Each creation step returns early on failure and leaves the state Broken, so every record
    // call and submit fails. Handles not yet created stay 0, and reset() and the destructor check
    // for that.
    if (!vkdev)
    {
        NCNN_LOGE("VkCompute without a vulkan device");
        return;
    }

    VkCommandPoolCreateInfo pci = {};
    pci.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // The reset flag lets reset() call vkResetCommandBuffer on this single buffer.
    pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pci.queueFamilyIndex = vkdev->info.compute_queue_family_index();
    VkResult ret = vkCreateCommandPool(vkdev->vkdevice(), &pci, 0, &d->command_pool);
    if (ret != VK_SUCCESS)
    {
        NCNN_LOGE("vkCreateCommandPool failed %d", ret);
        return;
    }

    VkCommandBufferAllocateInfo ai = {};
    ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    ai.commandPool = d->command_pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    ret = vkAllocateCommandBuffers(vkdev->vkdevice(), &ai, &d->command_buffer);
    if (ret != VK_SUCCESS)
    {
        NCNN_LOGE("vkAllocateCommandBuffers failed %d", ret);
        return;
    }

    VkFenceCreateInfo fci = {};
    fci.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // Created unsignalled, as vkQueueSubmit requires of the fence it is given.
    ret = vkCreateFence(vkdev->vkdevice(), &fci, 0, &d->fence);
    if (ret != VK_SUCCESS)
    {
        NCNN_LOGE("vkCreateFence failed %d", ret);
        return;
    }

    begin_recording(vkdev, d);
}

VkCompute::~VkCompute()
{
    // Staging and download mats are released first. The command buffer is freed before its pool is
    // destroyed, since freeing needs the pool. Without a device, only the private state is
    // deleted.
    d->staging.clear();
    d->downloads.clear();
    if (vkdev)
    {
        destroy_buffer_views(vkdev, d);
        VkDevice device = vkdev->vkdevice();
        for (size_t i = 0; i < d->descriptor_pools.size(); i++)
            vkDestroyDescriptorPool(device, d->descriptor_pools[i], 0);
        if (d->fence)
            vkDestroyFence(device, d->fence, 0);
        if (d->command_buffer)
            vkFreeCommandBuffers(device, d->command_pool, 1, &d->command_buffer);
        if (d->command_pool)
            vkDestroyCommandPool(device, d->command_pool, 0);
    }
    delete d;
}

void VkCompute::record_upload(const Mat& src, VkMat& dst, const Option& opt)
{
    // Always goes through a staging buffer and a recorded copy, as record_clone from host to
    // device does.
    record_clone(src, dst, opt);
}

void VkCompute::record_download(const VkMat& src, Mat& dst, const Option& opt)
{
    record_clone(src, dst, opt);
}

static bool clone_to_device(VkComputePrivate* d, const Mat& src, VkMat& dst, const Option& opt)
{
    // Only the first missing allocator is reported, blob before staging.
    const char* missing = !opt.blob_vkallocator ? "blob_vkallocator" : !opt.staging_vkallocator ? "staging_vkallocator" : 0;
    if (!clone_ready(d, src.empty(), missing))
        return false;

    VkMat target;
    target.create_like(src, opt.blob_vkallocator);
    VkMat staging;
    // The staging allocation is skipped when the target allocation failed.
    if (!target.empty())
        staging.create_like(src, opt.staging_vkallocator);
    // The staging mat must be host-mapped, because the CPU writes the data now, before the
    // recorded copy runs.
    if (target.empty() || staging.empty() || !staging.mapped_ptr())
    {
        NCNN_LOGE("record_clone: cannot allocate %zu bytes on the device", src.total() * src.elemsize);
        return false;
    }

    copy_to_mapped(staging, src);
    record_copy(d, staging, target, target.total() * target.elemsize);
    // Kept until reset so the staging buffer stays alive until the recorded copy has executed.
    d->staging.push_back(staging);
    // dst is assigned only on success; on failure the caller releases it.
    dst = target;
    return true;
}

static bool clone_to_host(VkComputePrivate* d, const VkMat& src, Mat& dst, const Option& opt)
{
    if (!clone_ready(d, src.empty(), 0))
        return false;

    Mat target;
    target.create_like(src, opt.blob_allocator);
    if (target.empty())
    {
        NCNN_LOGE("record_clone: cannot allocate %zu bytes on the host", src.total() * src.elemsize);
        return false;
    }

    Download download;
    download.dst = target;
    // A device mat in mappable, mapped memory needs no device copy. Only its read is tracked, so a
    // later recorded write to that range gets a barrier, and the host reads the memory after the
    // fence.
    if (src.allocator && src.allocator->mappable && src.mapped_ptr())
    {
        track_access(d, std::vector<BufferRange>(1, range_of(src)), std::vector<BufferRange>());
        download.src = src;
    }
    else
    {
        if (!opt.staging_vkallocator)
        {
            NCNN_LOGE("record_clone: option has no staging_vkallocator");
            return false;
        }
        // Otherwise the data is first copied on the device into a mapped staging mat, which the
        // download then reads.
        download.src.create_like(src, opt.staging_vkallocator);
        if (download.src.empty() || !download.src.mapped_ptr())
        {
            NCNN_LOGE("record_clone: cannot allocate %zu staging bytes", src.total() * src.elemsize);
            return false;
        }
        record_copy(d, src, download.src, src.total() * src.elemsize);
    }
    // The host copy into dst happens in submit_and_wait, so dst holds no data until then.
    d->downloads.push_back(download);
    dst = target;
    return true;
}

static bool clone_on_device(VkComputePrivate* d, const VkMat& src, VkMat& dst, const Option& opt)
{
    if (!clone_ready(d, src.empty(), opt.blob_vkallocator ? 0 : "blob_vkallocator"))
        return false;

    VkMat target;
    target.create_like(src, opt.blob_vkallocator);
    if (target.empty())
    {
        NCNN_LOGE("record_clone: cannot allocate %zu bytes on the device", src.total() * src.elemsize);
        return false;
    }
    // A plain device-side copy of the whole source into a fresh blob mat.
    record_copy(d, src, target, src.total() * src.elemsize);
    dst = target;
    return true;
}

void VkCompute::record_clone(const Mat& src, VkMat& dst, const Option& opt)
{
    if (!clone_to_device(d, src, dst, opt))
        refuse(d, dst);
}

void VkCompute::record_clone(const VkMat& src, Mat& dst, const Option& opt)
{
    if (!clone_to_host(d, src, dst, opt))
        refuse(d, dst);
}

void VkCompute::record_clone(const VkMat& src, VkMat& dst, const Option& opt)
{
    if (!clone_on_device(d, src, dst, opt))
        refuse(d, dst);
}

static bool fill(VkComputePrivate* d, const VkMat& dst, uint32_t value)
{
    if (!can_record(d, "record_fill"))
        return false;
    if (dst.empty())
    {
        NCNN_LOGE("record_fill: empty destination");
        return false;
    }
    const BufferRange w = range_of(dst);
    track_access(d, std::vector<BufferRange>(), std::vector<BufferRange>(1, w));
    // vkCmdFillBuffer takes a size that is a multiple of 4, so trailing bytes keep their old
    // contents. Example: a 10-byte mat gets 8 bytes filled with the repeated 32-bit value.
    vkCmdFillBuffer(d->command_buffer, dst.buffer(), dst.buffer_offset(), w.size / 4 * 4, value);
    return true;
}

void VkCompute::record_fill(const VkMat& dst, uint32_t value)
{
    if (!fill(d, dst, value))
        d->refused = true;
}

static bool copy_regions(VkComputePrivate* d, const VkMat& src, const VkMat& dst, const std::vector<VkBufferCopy>& regions)
{
    if (!can_record(d, "record_copy_regions"))
        return false;
    if (src.empty() || dst.empty())
    {
        NCNN_LOGE("record_copy_regions: empty source or destination");
        return false;
    }
    // An empty region list records nothing and still counts as success.
    if (regions.empty())
        return true;
    const BufferRange r = range_of(src);
    const BufferRange w = range_of(dst);
    std::vector<VkBufferCopy> shifted(regions);
    for (size_t i = 0; i < shifted.size(); i++)
    {
        VkBufferCopy& c = shifted[i];
        // Offsets are relative to each mat. Each region needs a non-zero size and must lie inside
        // both mats, compared by subtraction so offset plus size is never computed. Example:
        // srcOffset 8 and size 16 in a 32-byte source pass because 16 <= 24, and srcOffset then
        // becomes 8 plus the mat's buffer offset.
        if (c.size == 0 || c.srcOffset > r.size || c.size > r.size - c.srcOffset || c.dstOffset > w.size || c.size > w.size - c.dstOffset)
        {
            NCNN_LOGE("record_copy_regions: region %zu outside the mats", i);
            return false;
        }
        c.srcOffset += r.offset;
        c.dstOffset += w.offset;
    }
    // The whole extents of both mats are tracked, not the individual regions.
    track_access(d, std::vector<BufferRange>(1, r), std::vector<BufferRange>(1, w));
    vkCmdCopyBuffer(d->command_buffer, src.buffer(), dst.buffer(), (uint32_t)shifted.size(), shifted.data());
    return true;
}

void VkCompute::record_copy_regions(const VkMat& src, const VkMat& dst, const std::vector<VkBufferCopy>& regions)
{
    if (!copy_regions(d, src, dst, regions))
        d->refused = true;
}

static uint32_t group_count(int extent, uint32_t local)
{
    // Rounds up in 64 bits so extent + local - 1 cannot wrap. Example: extent 100 with local size
    // 64 gives 163 / 64 = 2 groups.
    return (uint32_t)(((uint64_t)extent + local - 1) / local);
}

static bool dispatch(const VulkanDevice* vkdev, VkComputePrivate* d, const Pipeline* pipeline, const std::vector<VkMat>& bindings, const std::vector<vk_constant_type>& constants, const Mat& dispatcher)
{
    if (!can_record(d, "record_pipeline"))
        return false;
    if (!pipeline || !pipeline->pipeline())
    {
        NCNN_LOGE("record_pipeline: pipeline not created");
        return false;
    }

    const ShaderInfo& si = pipeline->shader_info();
    // The numbers of bindings and push constants must equal the shader's counts exactly.
    if ((int)bindings.size() != si.binding_count)
    {
        NCNN_LOGE("binding_count not match, expect %d but got %d + %d", si.binding_count, (int)bindings.size(), 0);
        return false;
    }
    if ((int)constants.size() != si.push_constant_count)
    {
        NCNN_LOGE("push_constant_count not match, expect %d but got %d", si.push_constant_count, (int)constants.size());
        return false;
    }

    // Negative extents are refused. A zero w, h or c records nothing yet counts as success, and d
    // of 0 or 1 means one depth slice.
    if (dispatcher.w < 0 || dispatcher.h < 0 || dispatcher.c < 0 || dispatcher.d < 0)
    {
        NCNN_LOGE("record_pipeline: dispatch of %d x %d x %d x %d", dispatcher.w, dispatcher.h, dispatcher.d, dispatcher.c);
        return false;
    }
    if (dispatcher.w == 0 || dispatcher.h == 0 || dispatcher.c == 0)
        return true;
    // Depth is folded into the y dimension. Example: w 100, h 4, d 3, c 8 with local size 64 x 1 x
    // 4 give 2 x 12 x 2 groups.
    const int height = dispatcher.h * (dispatcher.d > 1 ? dispatcher.d : 1);
    const uint32_t gx = group_count(dispatcher.w, pipeline->local_size_x());
    const uint32_t gy = group_count(height, pipeline->local_size_y());
    const uint32_t gz = group_count(dispatcher.c, pipeline->local_size_z());
    if (gx > vkdev->info.max_workgroup_count_x() || gy > vkdev->info.max_workgroup_count_y() || gz > vkdev->info.max_workgroup_count_z())
    {
        NCNN_LOGE("record_pipeline: %u x %u x %u work groups exceed the device limits", gx, gy, gz);
        return false;
    }

    // Empty bindings are pointed at the device's dummy buffer, so every descriptor names a real
    // buffer.
    const VkMat dummy = vkdev->get_dummy_buffer();
    std::vector<VkDescriptorBufferInfo> infos(si.binding_count);
    std::vector<VkBufferView> views(si.binding_count);
    std::vector<BufferRange> ranges(si.binding_count);
    for (int i = 0; i < si.binding_count; i++)
    {
        const VkMat& m = i < (int)bindings.size() && !bindings[i].empty() ? bindings[i] : dummy;
        const size_t size = m.total() * m.elemsize;
        // A binding of shader type 4 gets a texel view, which also checks format, alignment and
        // element count. Every other binding is a storage buffer, limited by
        // maxStorageBufferRange.
        if (si.binding_types[i] == 4)
        {
            views[i] = create_buffer_view(vkdev, d, m, i);
            if (!views[i])
                return false;
        }
        else if (size > vkdev->info.max_storage_buffer_range())
        {
            NCNN_LOGE("record_pipeline: binding %d of %zu bytes exceeds maxStorageBufferRange", i, size);
            return false;
        }
        infos[i].buffer = m.buffer();
        infos[i].offset = m.buffer_offset();
        infos[i].range = size;
        ranges[i] = range_of(m);
    }

    // Allocated only after every binding has passed its checks.
    VkDescriptorSet set = allocate_descriptor_set(vkdev, d, pipeline->descriptorset_layout());
    if (!set)
        return false;
    std::vector<VkWriteDescriptorSet> writes(si.binding_count);
    for (int i = 0; i < si.binding_count; i++)
    {
        VkWriteDescriptorSet& w = writes[i];
        w = VkWriteDescriptorSet();
        w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        w.dstSet = set;
        w.dstBinding = i;
        w.descriptorCount = 1;
        if (si.binding_types[i] == 4)
        {
            w.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
            w.pTexelBufferView = &views[i];
        }
        else
        {
            w.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
            w.pBufferInfo = &infos[i];
        }
    }
    if (!writes.empty())
        vkUpdateDescriptorSets(vkdev->vkdevice(), (uint32_t)writes.size(), writes.data(), 0, 0);

    // shader-side access is not known: every binding counts as read and written
    track_access(d, ranges, ranges);

    vkCmdBindPipeline(d->command_buffer, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline->pipeline());
    vkCmdBindDescriptorSets(d->command_buffer, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline->pipeline_layout(), 0, 1, &set, 0, 0);
    if (si.push_constant_count > 0)
    {
        // Values are zero-filled and copied up to the shader's count, then pushed as one block
        // from offset 0.
        std::vector<vk_constant_type> values(si.push_constant_count);
        memset(values.data(), 0, values.size() * sizeof(vk_constant_type));
        for (size_t i = 0; i < values.size() && i < constants.size(); i++)
            values[i] = constants[i];
        vkCmdPushConstants(d->command_buffer, pipeline->pipeline_layout(), VK_SHADER_STAGE_COMPUTE_BIT, 0,
                           (uint32_t)(values.size() * sizeof(vk_constant_type)), values.data());
    }
    vkCmdDispatch(d->command_buffer, gx, gy, gz);

    // Counts groups, not invocations; the example above adds 48.
    d->pending_dispatch += (uint64_t)gx * gy * gz;
    return true;
}

void VkCompute::record_pipeline(const Pipeline* pipeline, const std::vector<VkMat>& bindings, const std::vector<vk_constant_type>& constants, const VkMat& dispatcher)
{
    // Only the extents of the VkMat are used; they are copied into a Mat so both overloads share
    // one path.
    Mat shape;
    shape.w = dispatcher.w;
    shape.h = dispatcher.h;
    shape.d = dispatcher.d;
    shape.c = dispatcher.c;
    record_pipeline(pipeline, bindings, constants, shape);
}

void VkCompute::record_pipeline(const Pipeline* pipeline, const std::vector<VkMat>& bindings, const std::vector<vk_constant_type>& constants, const Mat& dispatcher)
{
    if (!dispatch(vkdev, d, pipeline, bindings, constants, dispatcher))
        d->refused = true;
}

int VkCompute::submit_and_wait()
{
    if (!can_record(d, "submit_and_wait"))
        return -1;
    // A refused recording still moves to Submitted, so reset() is required before anything can be
    // recorded again.
    if (d->refused)
    {
        NCNN_LOGE("submit_and_wait: a recording was refused since the last reset, nothing is submitted");
        d->state = VkComputePrivate::Submitted;
        return -1;
    }

    // make every device write visible to the host after the fence
    VkMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(d->command_buffer, kWorkStages, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0, 0, 0, 0);

    // Set before ending the buffer, so every failure below also needs reset() before recording
    // again.
    d->state = VkComputePrivate::Submitted;
    VkResult ret = vkEndCommandBuffer(d->command_buffer);
    if (ret != VK_SUCCESS)
    {
        NCNN_LOGE("vkEndCommandBuffer failed %d", ret);
        return -1;
    }

    const uint32_t family = vkdev->info.compute_queue_family_index();
    // The queue is held only for the submit and is handed back before the wait.
    VkQueue queue = vkdev->acquire_queue(family);
    if (!queue)
    {
        NCNN_LOGE("out of compute queue");
        return -1;
    }

    VkSubmitInfo si = {};
    si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &d->command_buffer;
    ret = vkQueueSubmit(queue, 1, &si, d->fence);
    vkdev->reclaim_queue(family, queue);
    count_submit();
    vkdev->note_result(ret);
    if (ret != VK_SUCCESS)
    {
        NCNN_LOGE("vkQueueSubmit failed %d", ret);
        return -1;
    }

    // Waits with no timeout.
    ret = vkWaitForFences(vkdev->vkdevice(), 1, &d->fence, VK_TRUE, (uint64_t)-1);
    vkdev->note_result(ret);
    if (ret != VK_SUCCESS)
    {
        NCNN_LOGE("vkWaitForFences failed %d", ret);
        return -1;
    }

    // Downloads finish on the host: the mapped source is invalidated, then dst.total() * elemsize
    // bytes are copied into the host mat.
    for (size_t i = 0; i < d->downloads.size(); i++)
    {
        Download& dl = d->downloads[i];
        dl.src.allocator->invalidate(dl.src.data);
        memcpy(dl.dst.data, dl.src.mapped_ptr(), dl.dst.total() * dl.dst.elemsize);
    }
    // Only the download list is emptied here; staging mats and views stay until reset().
    d->downloads.clear();
    return 0;
}

int VkCompute::reset()
{
    // Needs the command buffer and fence from the constructor. When the Vulkan resets succeed, the
    // new recording also leaves a Broken state.
    if (!d->command_buffer || !d->fence)
        return -1;

    d->staging.clear();
    d->downloads.clear();
    destroy_buffer_views(vkdev, d);
    d->reads.clear();
    d->writes.clear();
    d->pending_dispatch = 0;
    d->refused = false;

    // Pools are reset but kept, so later allocations reuse them starting from pool 0.
    for (size_t i = 0; i < d->descriptor_pools.size(); i++)
        vkResetDescriptorPool(vkdev->vkdevice(), d->descriptor_pools[i], 0);
    d->current_pool = 0;
    d->sets_used = 0;

    VkResult ret = vkResetCommandBuffer(d->command_buffer, 0);
    if (ret != VK_SUCCESS)
    {
        NCNN_LOGE("vkResetCommandBuffer failed %d", ret);
        d->state = VkComputePrivate::Broken;
        return -1;
    }
    // The last submit signalled the fence, and it must be unsignalled before the next submit.
    ret = vkResetFences(vkdev->vkdevice(), 1, &d->fence);
    if (ret != VK_SUCCESS)
    {
        NCNN_LOGE("vkResetFences failed %d", ret);
        d->state = VkComputePrivate::Broken;
        return -1;
    }
    return begin_recording(vkdev, d);
}

uint64_t VkCompute::pending_dispatch_total() const
{
    // Groups from every dispatch recorded since the last reset, including those in a recording
    // that a later call refused.
    return d->pending_dispatch;
}

// --------------------------------------------------------------------------

VkTransfer::VkTransfer(const VulkanDevice* _vkdev)
    : vkdev(_vkdev), cmd(_vkdev), failed(false)
{
}

VkTransfer::~VkTransfer()
{
}

// Failures set failed rather than stopping other uploads, and submit_and_wait then reports -1.
void VkTransfer::record_upload(const Mat& src, VkMat& dst, const Option& opt, bool flatten)
{
    // flatten turns a multi-dimensional source into one dimension of w*h*d*c elements.
    const Mat source = flatten && src.dims > 1 ? src.reshape(src.w * src.h * src.d * src.c) : src;
    if (source.empty())
    {
        NCNN_LOGE("record_upload: empty source");
        dst.release();
        failed = true;
        return;
    }

    VkAllocator* allocator = opt.blob_vkallocator;
    // With a mappable blob allocator the data is written by the host into dst's own memory and no
    // command is recorded. A mat without a mapping falls back to a staging copy through cmd.
    if (allocator && allocator->mappable)
    {
        dst.create_like(source, allocator);
        if (dst.empty())
        {
            failed = true;
            return;
        }
        if (dst.mapped_ptr())
        {
            copy_to_mapped(dst, source);
            return;
        }
    }
    cmd.record_clone(source, dst, opt);
}

int VkTransfer::submit_and_wait()
{
    // The inner command is always reset so the transfer can record again.
    int ret = cmd.submit_and_wait();
    cmd.reset();
    // Reports -1 when any upload failed, even if the submit itself succeeded; the flag is then
    // cleared for the next batch.
    if (failed)
        ret = -1;
    failed = false;
    return ret;
}

} // namespace ncnn
