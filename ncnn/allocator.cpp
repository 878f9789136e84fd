/*
 * Provides aligned host memory and Vulkan buffer allocators. VkAllocator creates buffers,
 * allocates and binds their memory, and flushes or invalidates mapped ranges. The blob allocator
 * carves aligned ranges out of large shared blocks and keeps a sorted free list per block that
 * fastFree merges back. The staging allocator hands out whole mapped buffers and keeps freed ones
 * for reuse by size. Both allocators pick their memory type on the first buffer and keep it, and
 * their destructors call clear() to release all memory they hold.
 */
#include "allocator.h"

#include "gpu.h"
#include "vulkan_loader.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#ifdef _WIN32
#include <malloc.h>
#endif

namespace ncnn {

// Reserves NCNN_MALLOC_OVERREAD bytes beyond size, aligned to NCNN_MALLOC_ALIGN, and returns null
// on failure.
void* fastMalloc(size_t size)
{
#ifdef _WIN32
    return _aligned_malloc(size + NCNN_MALLOC_OVERREAD, NCNN_MALLOC_ALIGN);
#else
    void* ptr = 0;
    if (posix_memalign(&ptr, NCNN_MALLOC_ALIGN, size + NCNN_MALLOC_OVERREAD))
        ptr = 0;
    return ptr;
#endif
}

// The free call must match the platform's allocator (_aligned_free for _aligned_malloc); null is
// ignored.
void fastFree(void* ptr)
{
    if (!ptr)
        return;
#ifdef _WIN32
    _aligned_free(ptr);
#else
    free(ptr);
#endif
}

Allocator::~Allocator()
{
}

// --------------------------------------------------------------------------

VkAllocator::VkAllocator(const VulkanDevice* _vkdev)
    : vkdev(_vkdev), buffer_memory_type_index((uint32_t)-1), mappable(false), coherent(false)
{
}

VkAllocator::~VkAllocator()
{
}

void VkAllocator::clear()
{
}

// Flushes or invalidates the mapped range of ptr; nothing to do on coherent memory.
static int sync_mapped(const VkAllocator* allocator, const VkBufferMemory* ptr, PFN_vkFlushMappedMemoryRanges fn)
{
    // Coherent memory needs no flush or invalidate, so these and a null pointer return 0.
    if (allocator->coherent || !ptr)
        return 0;
    VkMappedMemoryRange range = {};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = ptr->memory;
    const size_t atom = allocator->vkdev->info.non_coherent_atom_size();
    // The offset is rounded down to a multiple of the atom size, e.g. offset 300 with atom 256
    // gives 256. The size runs to the end of the allocation.
    range.offset = ptr->offset / atom * atom;
    range.size = VK_WHOLE_SIZE;
    // The VkResult is turned into 0 on success and -1 otherwise.
    return fn(allocator->vkdev->vkdevice(), 1, &range) == VK_SUCCESS ? 0 : -1;
}

int VkAllocator::flush(VkBufferMemory* ptr)
{
    return sync_mapped(this, ptr, vkFlushMappedMemoryRanges);
}

int VkAllocator::invalidate(VkBufferMemory* ptr)
{
    return sync_mapped(this, ptr, vkInvalidateMappedMemoryRanges);
}

// Returns 0 and logs the result code on failure. Buffers use exclusive sharing.
VkBuffer VkAllocator::create_buffer(size_t size, VkBufferUsageFlags usage)
{
    VkBufferCreateInfo ci = {};
    ci.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    ci.size = size;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;

    VkBuffer buffer = 0;
    VkResult ret = vkCreateBuffer(vkdev->vkdevice(), &ci, 0, &buffer);
    if (ret != VK_SUCCESS)
    {
        NCNN_LOGE("vkCreateBuffer failed %d", ret);
        return 0;
    }
    return buffer;
}

VkDeviceMemory VkAllocator::allocate_memory(size_t size, uint32_t memory_type_index)
{
    VkMemoryAllocateInfo ai = {};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = size;
    ai.memoryTypeIndex = memory_type_index;

    VkDeviceMemory memory = 0;
    VkResult ret = vkAllocateMemory(vkdev->vkdevice(), &ai, 0, &memory);
    if (ret != VK_SUCCESS)
    {
        NCNN_LOGE("vkAllocateMemory failed %d", ret);
        return 0;
    }
    return memory;
}

// On any failure the buffer is destroyed here, so callers only return. While no memory type has
// been chosen (-1), no allocation is attempted. Memory is bound at offset 0.
VkDeviceMemory VkAllocator::allocate_bound_memory(VkBuffer buffer, size_t size)
{
    VkDeviceMemory memory = buffer_memory_type_index == (uint32_t)-1 ? 0 : allocate_memory(size, buffer_memory_type_index);
    if (!memory)
    {
        vkDestroyBuffer(vkdev->vkdevice(), buffer, 0);
        return 0;
    }
    VkResult ret = vkBindBufferMemory(vkdev->vkdevice(), buffer, memory, 0);
    if (ret != VK_SUCCESS)
    {
        NCNN_LOGE("vkBindBufferMemory failed %d", ret);
        vkDestroyBuffer(vkdev->vkdevice(), buffer, 0);
        vkFreeMemory(vkdev->vkdevice(), memory, 0);
        return 0;
    }
    return memory;
}

// Every buffer can serve as a storage buffer, a uniform texel buffer, and a transfer source or
// destination.
static const VkBufferUsageFlags k_buffer_usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT
                                                  | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;

// --------------------------------------------------------------------------

VkBlobAllocator::VkBlobAllocator(const VulkanDevice* _vkdev, size_t preferred_block_size)
    : VkAllocator(_vkdev), block_size(preferred_block_size), bytes_in_use(0), peak_bytes_in_use(0)
{
    // every range can also be viewed as a texel buffer
    size_t alignment = std::max(vkdev->info.buffer_offset_alignment(), vkdev->info.texel_buffer_offset_alignment());
    // The alignment is at least 16 bytes.
    if (alignment < 16)
        alignment = 16;
    // mapped sub-ranges on unified memory must not share a non-coherent atom
    if (vkdev->info.type() != 0 && vkdev->info.non_coherent_atom_size() > alignment)
        alignment = vkdev->info.non_coherent_atom_size();
    buffer_offset_alignment = alignment;
    // The block size is rounded up to the alignment, e.g. 1000 with alignment 256 gives 1024.
    block_size = alignSize(block_size, (int)alignment);
}

VkBlobAllocator::~VkBlobAllocator()
{
    clear();
}

void VkBlobAllocator::clear()
{
    // Unmaps, destroys and frees every block. Ranges already handed out become invalid.
    // bytes_in_use is reset while peak_bytes_in_use is kept.
    for (size_t i = 0; i < blocks.size(); i++)
    {
        Block* block = blocks[i];
        if (block->mapped_ptr)
            vkUnmapMemory(vkdev->vkdevice(), block->memory);
        vkDestroyBuffer(vkdev->vkdevice(), block->buffer, 0);
        vkFreeMemory(vkdev->vkdevice(), block->memory, 0);
        delete block;
    }
    blocks.clear();
    bytes_in_use = 0;
}

VkBufferMemory* VkBlobAllocator::fastMalloc(size_t size)
{
    // A zero size, or one above the device's storage buffer range, returns null.
    if (size == 0)
        return 0;

    const size_t max_range = vkdev->info.max_storage_buffer_range();
    if (size > max_range)
    {
        NCNN_LOGE("VkBlobAllocator: %zu bytes exceed maxStorageBufferRange %zu", size, max_range);
        return 0;
    }

    // Example: 1000 bytes with alignment 256 reserve 1024.
    const size_t aligned = alignSize(size, (int)buffer_offset_alignment);

    Block* block = 0;
    std::list<std::pair<size_t, size_t> >::iterator it;
    // First fit: the first block holding any range large enough, and that block's first such
    // range. `it` is left pointing at the range.
    for (size_t i = 0; i < blocks.size() && !block; i++)
    {
        for (it = blocks[i]->free_ranges.begin(); it != blocks[i]->free_ranges.end(); ++it)
        {
            if (it->second >= aligned)
            {
                block = blocks[i];
                break;
            }
        }
    }

    if (!block)
    {
        // A request larger than block_size gets a block of exactly its aligned size.
        const size_t new_size = aligned > block_size ? aligned : block_size;

        VkBuffer buffer = create_buffer(new_size, k_buffer_usage);
        if (!buffer)
            return 0;

        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(vkdev->vkdevice(), buffer, &req);

        // The memory type is chosen on the first block and reused for all later ones, with
        // mappable and coherent following it. Different flags are asked for when info.type() is 0
        // than otherwise.
        if (buffer_memory_type_index == (uint32_t)-1)
        {
            if (vkdev->info.type() == 0)
                buffer_memory_type_index = vkdev->find_memory_index(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
            else
                buffer_memory_type_index = vkdev->find_memory_index(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0);
            // If the preferred search finds no type, a search with no property flags is tried.
            if (buffer_memory_type_index == (uint32_t)-1)
                buffer_memory_type_index = vkdev->find_memory_index(req.memoryTypeBits, 0, 0, 0);
            mappable = vkdev->is_mappable(buffer_memory_type_index);
            coherent = vkdev->is_coherent(buffer_memory_type_index);
        }

        VkDeviceMemory memory = allocate_bound_memory(buffer, req.size);
        if (!memory)
            return 0;

        void* mapped_ptr = 0;
        // A failed mapping leaves the block unmapped (null mapped_ptr) instead of failing the
        // allocation.
        if (mappable && vkMapMemory(vkdev->vkdevice(), memory, 0, VK_WHOLE_SIZE, 0, &mapped_ptr) != VK_SUCCESS)
            mapped_ptr = 0;

        block = new Block;
        block->buffer = buffer;
        block->memory = memory;
        block->mapped_ptr = mapped_ptr;
        block->size = new_size;
        block->free_ranges.push_back(std::make_pair((size_t)0, new_size));
        blocks.push_back(block);
        it = block->free_ranges.begin();
    }

    // The returned record is heap-allocated and belongs to the caller until it is passed to
    // fastFree.
    VkBufferMemory* ptr = new VkBufferMemory;
    ptr->buffer = block->buffer;
    ptr->offset = it->first;
    ptr->capacity = aligned;
    ptr->memory = block->memory;
    ptr->mapped_ptr = block->mapped_ptr;
    ptr->memory_type_index = buffer_memory_type_index;
    ptr->access_flags = 0;
    ptr->stage_flags = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    ptr->refcount = 0;

    // The allocation is cut from the front of the range. Example: range (0, 4096) with 1024 bytes
    // gives offset 0 and leaves (1024, 3072). A range shrunk to zero is erased.
    it->first += aligned;
    it->second -= aligned;
    if (it->second == 0)
        block->free_ranges.erase(it);

    bytes_in_use += aligned;
    if (bytes_in_use > peak_bytes_in_use)
        peak_bytes_in_use = bytes_in_use;
    return ptr;
}

void VkBlobAllocator::fastFree(VkBufferMemory* ptr)
{
    if (!ptr)
        return;

    // The owning block is found by buffer handle.
    Block* block = 0;
    for (size_t i = 0; i < blocks.size(); i++)
    {
        if (blocks[i]->buffer == ptr->buffer)
        {
            block = blocks[i];
            break;
        }
    }
    // For a buffer from no block, only the record is deleted; no range is returned to a free list.
    if (!block)
    {
        NCNN_LOGE("FATAL ERROR! unlocked VkBlobAllocator get wild %p", (void*)ptr->buffer);
        delete ptr;
        return;
    }

    // insert sorted, then merge with the neighbours
    std::list<std::pair<size_t, size_t> >& ranges = block->free_ranges;
    std::list<std::pair<size_t, size_t> >::iterator next = ranges.begin();
    while (next != ranges.end() && next->first < ptr->offset)
        ++next;
    // Example: with free ranges (0,1024) and (2048,1024), freeing (1024,1024) first merges with
    // the next range into (1024,2048), then with the previous one into (0,3072).
    std::list<std::pair<size_t, size_t> >::iterator cur = ranges.insert(next, std::make_pair(ptr->offset, ptr->capacity));
    if (next != ranges.end() && cur->first + cur->second == next->first)
    {
        cur->second += next->second;
        ranges.erase(next);
    }
    if (cur != ranges.begin())
    {
        std::list<std::pair<size_t, size_t> >::iterator prev = cur;
        --prev;
        if (prev->first + prev->second == cur->first)
        {
            prev->second += cur->second;
            ranges.erase(cur);
        }
    }

    // The capacity is the aligned size, so this undoes exactly what fastMalloc added.
    bytes_in_use -= ptr->capacity;
    delete ptr;
}

// --------------------------------------------------------------------------

VkStagingAllocator::VkStagingAllocator(const VulkanDevice* _vkdev)
    : VkAllocator(_vkdev), size_compare_ratio(0.75f)
{
    // Staging memory is asked for as host-visible and coherent, and with coherent set, flush and
    // invalidate return 0 at once.
    mappable = true;
    coherent = true;
}

VkStagingAllocator::~VkStagingAllocator()
{
    clear();
}

void VkStagingAllocator::set_size_compare_ratio(float scr)
{
    // A ratio outside [0, 1] is logged and the previous ratio is kept.
    if (scr < 0.f || scr > 1.f)
    {
        NCNN_LOGE("invalid size compare ratio %f", scr);
        return;
    }
    size_compare_ratio = scr;
}

void VkStagingAllocator::clear()
{
    // Releases only the buffers parked by fastFree; buffers still held by callers are not in this
    // list.
    for (std::list<VkBufferMemory*>::iterator it = buffer_budgets.begin(); it != buffer_budgets.end(); ++it)
    {
        VkBufferMemory* ptr = *it;
        vkUnmapMemory(vkdev->vkdevice(), ptr->memory);
        vkDestroyBuffer(vkdev->vkdevice(), ptr->buffer, 0);
        vkFreeMemory(vkdev->vkdevice(), ptr->memory, 0);
        delete ptr;
    }
    buffer_budgets.clear();
}

VkBufferMemory* VkStagingAllocator::fastMalloc(size_t size)
{
    if (size == 0)
        return 0;

    for (std::list<VkBufferMemory*>::iterator it = buffer_budgets.begin(); it != buffer_budgets.end(); ++it)
    {
        VkBufferMemory* ptr = *it;
        // Reuses a parked buffer at least as large as size but no larger than size / ratio. With
        // ratio 0.75, a 1000-byte request accepts capacities 1000 to 1333.
        if (ptr->capacity >= size && ptr->capacity * size_compare_ratio <= size)
        {
            buffer_budgets.erase(it);
            return ptr;
        }
    }

    VkBuffer buffer = create_buffer(size, k_buffer_usage);
    if (!buffer)
        return 0;

    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(vkdev->vkdevice(), buffer, &req);

    if (buffer_memory_type_index == (uint32_t)-1)
    {
        const VkFlags host = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        // Chosen on the first buffer and kept: host-visible and coherent memory, with HOST_CACHED
        // and DEVICE_LOCAL given as further arguments.
        buffer_memory_type_index = vkdev->find_memory_index(req.memoryTypeBits, host, VK_MEMORY_PROPERTY_HOST_CACHED_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    }

    VkDeviceMemory memory = allocate_bound_memory(buffer, req.size);
    if (!memory)
        return 0;

    void* mapped_ptr = 0;
    // Staging buffers must be mapped, so a mapping failure releases the buffer and memory and
    // returns null.
    if (vkMapMemory(vkdev->vkdevice(), memory, 0, VK_WHOLE_SIZE, 0, &mapped_ptr) != VK_SUCCESS)
    {
        NCNN_LOGE("vkMapMemory failed");
        vkDestroyBuffer(vkdev->vkdevice(), buffer, 0);
        vkFreeMemory(vkdev->vkdevice(), memory, 0);
        return 0;
    }

    VkBufferMemory* ptr = new VkBufferMemory;
    ptr->buffer = buffer;
    ptr->offset = 0;
    // Capacity is the exact requested size, not rounded to any alignment.
    ptr->capacity = size;
    ptr->memory = memory;
    ptr->mapped_ptr = mapped_ptr;
    ptr->memory_type_index = buffer_memory_type_index;
    ptr->access_flags = 0;
    ptr->stage_flags = VK_PIPELINE_STAGE_HOST_BIT;
    ptr->refcount = 0;
    return ptr;
}

void VkStagingAllocator::fastFree(VkBufferMemory* ptr)
{
    // A freed buffer is parked for reuse and its memory is kept until clear().
    if (ptr)
        buffer_budgets.push_back(ptr);
}

VkWeightAllocator::VkWeightAllocator(const VulkanDevice* _vkdev, size_t preferred_block_size)
    : VkBlobAllocator(_vkdev, preferred_block_size)
{
}

VkWeightStagingAllocator::VkWeightStagingAllocator(const VulkanDevice* _vkdev)
    : VkStagingAllocator(_vkdev)
{
}

} // namespace ncnn
