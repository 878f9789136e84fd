/*
 * Plans and records sums split over several dispatches. The constructor fixes span and a chain of
 * passes, each turning terms into ceil(terms / span) parts until one part remains. record_bands
 * then sizes bands of output rows to the workspace budget, allocates the partial sums and calls
 * the recorder for every pass of every band, where append_constants supplies the push constants.
 */
#include "layer/split_sum.h"

#include "gpu.h"
#include "layer/vulkan_util.h"
#include "option.h"
#include "platform.h"

#include <algorithm>

namespace ncnn {

// Defaults: 1024 terms per invocation and 8 << 20 = 8,388,608 bytes of workspace.
SplitSumLimits::SplitSumLimits()
    : span(1024), max_workspace_bytes(8u << 20)
{
}

SplitSum::SplitSum(int terms, const SplitSumLimits& _limits, const VulkanDevice* _vkdev)
    : limits(_limits), vkdev(_vkdev)
{
    // at least 2, so that every pass shrinks the sums; and no more parts than
    // a dispatch's z extent holds (which on lavapipe no accepted input reaches)
    const long long max_parts = std::max(vkdev->info.max_workgroup_count_z(), 1u);
    long long s = std::max(limits.span, 2);
    s = std::max(s, (terms + max_parts - 1) / max_parts);
    span = (int)s;
    int from_partials = 0;
    // Example: 3000 terms at span 1024 give a pass of 3 parts, then a pass over those 3 partials
    // with 1 part. Zero terms give one pass of one part.
    for (;;)
    {
        SplitSumPass pass;
        pass.from_partials = from_partials;
        pass.terms = terms;
        pass.parts = (int)std::max((terms + s - 1) / s, 1LL);
        passes.push_back(pass);
        if (pass.parts == 1)
            break;
        terms = pass.parts;
        from_partials = 1;
    }
}

// Only the first two non-final passes count, because later passes reuse their two buffers and
// parts never grow from one pass to the next.
size_t SplitSum::partials_per_output() const
{
    size_t n = 0;
    for (size_t i = 0; i + 1 < passes.size() && i < 2; i++)
        n += passes[i].parts;
    return n;
}

int SplitSum::band_rows(int rows, int row_outputs, const char* who) const
{
    if (passes.size() == 1)
        return rows;
    const size_t limit = vkdev->info.max_storage_buffer_range();
    if ((size_t)passes[0].parts * row_outputs * 4 > limit)
    {
        NCNN_LOGE("%s: the partial sums of one row exceed the device's buffer range", who);
        return 0;
    }
    const size_t row_bytes = partials_per_output() * row_outputs * 4;
    const size_t budget = std::min(limits.max_workspace_bytes, limit);
    // Example: 3 partials per output and 1000 outputs per row make 12,000 bytes a row, so an
    // 8,388,608-byte budget gives 699 rows; at least one row is always returned.
    return (int)std::max((size_t)1, std::min((size_t)rows, budget / row_bytes));
}

int SplitSum::create_workspace(size_t band_outputs, const Option& opt, const char* who)
{
    // two tensors in turn: a pass writes one while it reads the other
    VkAllocator* allocator = opt.workspace_vkallocator ? opt.workspace_vkallocator : opt.blob_vkallocator;
    VkMat buffers[2];
    for (size_t i = 0; i + 1 < passes.size(); i++)
    {
        // Pass i writes buffer i % 2 and pass i + 1 reads it; the first pass has no input buffer
        // and the last has no output buffer.
        VkMat& out = buffers[i % 2];
        if (i < 2)
        {
            out.create((int)(passes[i].parts * band_outputs), (size_t)4u, allocator);
            if (out.empty())
            {
                NCNN_LOGE("%s: out of device memory for the partial sums", who);
                return -100;
            }
        }
        passes[i].partials_out = out;
        passes[i + 1].partials_in = out;
    }
    return 0;
}

int SplitSum::record_bands(int rows, int row_outputs, const Option& opt, const char* who,
                           const std::function<void(int row0, int band_rows, const SplitSumPass& pass)>& record)
{
    const int band = band_rows(rows, row_outputs, who);
    if (band == 0)
        return -100;
    const int ret = create_workspace((size_t)band * row_outputs, opt, who);
    if (ret != 0)
        return ret;
    // Bands step by band, so 1000 rows at 699 give bands of 699 and 301, and every band reuses the
    // same workspace.
    for (int row0 = 0; row0 < rows; row0 += band)
    {
        for (const SplitSumPass& pass : passes)
            record(row0, std::min(band, rows - row0), pass);
    }
    return 0;
}

void SplitSum::append_constants(const SplitSumPass& pass, std::vector<vk_constant_type>& constants) const
{
    constants.push_back(constant_int(pass.from_partials));
    constants.push_back(constant_int(pass.terms));
    constants.push_back(constant_int(span));
    constants.push_back(constant_int(pass.parts));
}

} // namespace ncnn
