#ifndef NCNN_COMMAND_H
#define NCNN_COMMAND_H

#include "mat.h"
#include "platform.h"

#include <stdint.h>

#include <vector>

#include <vulkan/vulkan.h>

namespace ncnn {

class Option;
class Pipeline;
class VulkanDevice;

union vk_constant_type
{
    int i;
    float f;
    uint32_t u32;
};

class VkComputePrivate;

// Records transfers and dispatches into one command buffer. Nothing runs
// until submit_and_wait(); call reset() before recording again. Memory
// barriers are inserted between commands whose buffer ranges conflict.
// A recording that is refused (logged; a destination it was to create left
// empty) fails the command until reset(): submit_and_wait() then runs none
// of what was recorded and returns -1.
class VkCompute
{
public:
    explicit VkCompute(const VulkanDevice* vkdev);
    virtual ~VkCompute();

    // Host to device: the host data is copied to a staging buffer now, dst
    // is created like src on opt.blob_vkallocator. Layout is kept as is.
    void record_upload(const Mat& src, VkMat& dst, const Option& opt);
    // Device to host: dst is created like src on opt.blob_allocator now and
    // filled during submit_and_wait().
    void record_download(const VkMat& src, Mat& dst, const Option& opt);

    void record_clone(const Mat& src, VkMat& dst, const Option& opt);
    void record_clone(const VkMat& src, Mat& dst, const Option& opt);
    // dst is created like src on opt.blob_vkallocator
    void record_clone(const VkMat& src, VkMat& dst, const Option& opt);

    // Device-side transfers within existing mats: every 4-byte word of dst
    // set to value; byte ranges of src copied into dst (offsets relative to
    // each mat). Ranges outside either mat are refused with a message.
    void record_fill(const VkMat& dst, uint32_t value);
    void record_copy_regions(const VkMat& src, const VkMat& dst, const std::vector<VkBufferCopy>& regions);

    // Binds bindings[i] to binding i (empty mats to a dummy buffer), pushes
    // the constants and dispatches ceil(w/lx) x ceil(h*d/ly) x ceil(c/lz)
    // work groups for the dispatcher's w, h, d, c; a dispatcher with an extent
    // of 0 records nothing. A texel-buffer binding gets a view of the mat's
    // range: R32 for elempack 1, RGBA32 for elempack 4 (fp32), at an offset
    // the device accepts, within maxTexelBufferElements. Refused: a pipeline
    // not created, binding or constant counts other than the shader's, a
    // negative extent, work groups or bindings over the device limits.
    void record_pipeline(const Pipeline* pipeline, const std::vector<VkMat>& bindings, const std::vector<vk_constant_type>& constants, const VkMat& dispatcher);
    void record_pipeline(const Pipeline* pipeline, const std::vector<VkMat>& bindings, const std::vector<vk_constant_type>& constants, const Mat& dispatcher);

    // Returns 0, or -1 on failure or after a refused recording. A submission
    // or wait that reports VK_ERROR_DEVICE_LOST marks the device lost.
    int submit_and_wait();

    int reset();

    // work groups recorded since the last reset
    uint64_t pending_dispatch_total() const;

protected:
    const VulkanDevice* vkdev;

private:
    VkCompute(const VkCompute&) = delete;
    VkCompute& operator=(const VkCompute&) = delete;

    VkComputePrivate* const d;
};

// Weight uploads.
class VkTransfer
{
public:
    explicit VkTransfer(const VulkanDevice* vkdev);
    ~VkTransfer();

    // dst from opt.blob_vkallocator (flattened to 1-D when flatten); filled
    // now when that memory is mappable, else at submit through
    // opt.staging_vkallocator. An upload that cannot be made leaves dst empty
    // and fails the next submit_and_wait.
    void record_upload(const Mat& src, VkMat& dst, const Option& opt, bool flatten = true);

    // Returns 0, or -1 when any upload since the last call failed. Starts afresh.
    int submit_and_wait();

protected:
    const VulkanDevice* vkdev;

private:
    VkTransfer(const VkTransfer&) = delete;
    VkTransfer& operator=(const VkTransfer&) = delete;

    VkCompute cmd;
    bool failed;
};

} // namespace ncnn

#endif // NCNN_COMMAND_H
