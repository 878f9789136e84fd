#ifndef NCNN_ALLOCATOR_H
#define NCNN_ALLOCATOR_H

#include "platform.h"

#include <stddef.h>
#include <stdint.h>

#include <list>
#include <vector>

#include <vulkan/vulkan.h>

namespace ncnn {

#define NCNN_MALLOC_ALIGN 64
// extra bytes behind every host allocation, room for vectorised overreads
#define NCNN_MALLOC_OVERREAD 64

static inline size_t alignSize(size_t sz, int n)
{
    return (sz + n - 1) & -n;
}

void* fastMalloc(size_t size);
void fastFree(void* ptr);

// atomic add, returns the previous value
static inline int NCNN_XADD(int* addr, int delta)
{
    return __atomic_fetch_add(addr, delta, __ATOMIC_ACQ_REL);
}

class Allocator
{
public:
    virtual ~Allocator();
    virtual void* fastMalloc(size_t size) = 0;
    virtual void fastFree(void* ptr) = 0;
};

class VulkanDevice;
class TestingProbe;

// One sub-allocation of a device buffer.
class VkBufferMemory
{
public:
    VkBuffer buffer;

    // offset of this range in buffer, and its size in bytes
    size_t offset;
    size_t capacity;

    VkDeviceMemory memory;
    // mapping of the whole memory block, 0 when not mappable
    void* mapped_ptr;

    uint32_t memory_type_index;

    // last access, kept for ncnn compatibility
    mutable VkAccessFlags access_flags;
    mutable VkPipelineStageFlags stage_flags;

    // shared with VkMat
    int refcount;
};

class VkAllocator
{
public:
    explicit VkAllocator(const VulkanDevice* _vkdev);
    virtual ~VkAllocator();
    virtual void clear();

    virtual VkBufferMemory* fastMalloc(size_t size) = 0;
    virtual void fastFree(VkBufferMemory* ptr) = 0;
    virtual int flush(VkBufferMemory* ptr);
    virtual int invalidate(VkBufferMemory* ptr);

public:
    const VulkanDevice* vkdev;
    uint32_t buffer_memory_type_index;
    bool mappable;
    bool coherent;

protected:
    VkBuffer create_buffer(size_t size, VkBufferUsageFlags usage);
    VkDeviceMemory allocate_memory(size_t size, uint32_t memory_type_index);
    // Memory of buffer_memory_type_index bound to buffer; 0, with the buffer
    // destroyed, when there is no such type or the allocation or binding fails.
    VkDeviceMemory allocate_bound_memory(VkBuffer buffer, size_t size);

private:
    VkAllocator(const VkAllocator&) = delete;
    VkAllocator& operator=(const VkAllocator&) = delete;
};

// Activations: large blocks, sub-allocated first-fit. Not thread-safe.
class VkBlobAllocator : public VkAllocator
{
public:
    explicit VkBlobAllocator(const VulkanDevice* vkdev, size_t preferred_block_size = 16 * 1024 * 1024);
    virtual ~VkBlobAllocator();

    virtual void clear();

    virtual VkBufferMemory* fastMalloc(size_t size);
    virtual void fastFree(VkBufferMemory* ptr);

protected:
    struct Block
    {
        VkBuffer buffer;
        VkDeviceMemory memory;
        void* mapped_ptr;
        size_t size;
        // free ranges (offset, size), sorted by offset
        std::list<std::pair<size_t, size_t> > free_ranges;
    };

    size_t block_size;
    size_t buffer_offset_alignment;
    std::vector<Block*> blocks;

    size_t bytes_in_use;
    size_t peak_bytes_in_use;
    // read by testing.h
    friend class TestingProbe;
};

// Host-visible, coherent transfer buffers; one whole buffer per request,
// freed buffers are kept for reuse.
class VkStagingAllocator : public VkAllocator
{
public:
    explicit VkStagingAllocator(const VulkanDevice* vkdev);
    virtual ~VkStagingAllocator();

    // a freed buffer is reused when capacity * ratio <= size <= capacity
    void set_size_compare_ratio(float scr);

    virtual void clear();

    virtual VkBufferMemory* fastMalloc(size_t size);
    virtual void fastFree(VkBufferMemory* ptr);

protected:
    float size_compare_ratio;
    std::list<VkBufferMemory*> buffer_budgets;
};

// Network weights: as the blob allocator, with smaller blocks.
class VkWeightAllocator : public VkBlobAllocator
{
public:
    explicit VkWeightAllocator(const VulkanDevice* vkdev, size_t preferred_block_size = 8 * 1024 * 1024);
};

class VkWeightStagingAllocator : public VkStagingAllocator
{
public:
    explicit VkWeightStagingAllocator(const VulkanDevice* vkdev);
};

} // namespace ncnn

#endif // NCNN_ALLOCATOR_H
