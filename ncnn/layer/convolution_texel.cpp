/*
 * Helpers shared by the tuned convolution paths and the reference: a device check for sharing
 * weights by subgroup shuffles, the block shaders' specialization constants, weight packing,
 * variant names, splitting input channels into chunks, band sizing, and the padded input.
 * ConvolutionPaddedInput either views the input itself as vec4 texels or, when copied, owns a
 * workspace. In the copied case, create_workspace sizes that workspace for a band of rows and sets
 * w4 and cstep4. record_band then refills it for each band, before the shaders that read data are
 * recorded.
 */
#include "layer/convolution_texel.h"

#include "layer/activation.h"
#include "layer/convolution.h"
#include "layer/vulkan_util.h"

#include "command.h"
#include "gpu.h"
#include "option.h"

#include <algorithm>

namespace ncnn {

// Example: a subgroup of 32 with shuffles on Vulkan 1.1 gives 32. A size of 48 fails the
// power-of-two test, since 48 & 47 is 32, and gives 0.
int convolution_weight_subgroup(const GpuInfo& info)
{
    const uint32_t size = info.subgroup_size();
    const bool shuffle = (info.support_subgroup_ops() & VK_SUBGROUP_FEATURE_SHUFFLE_BIT) != 0;
    if (!shuffle || info.api_version() < VK_API_VERSION_1_1 || size < 4 || size > 128 || (size & (size - 1)) != 0)
        return 0;
    return (int)size;
}

// The order is the constant_id order 0 to 11 of NCNN_CONVOLUTION_BLOCK_CONSTANTS_GLSL;
// activation_params_of turns the layer's activation parameters into the two floats.
std::vector<vk_specialization_type> convolution_block_specs(const Convolution& layer, int out_block, int pixel_block)
{
    float p0, p1;
    activation_params_of(layer.activation_type, layer.activation_params, &p0, &p1);
    return {
        spec_int(layer.bias_term ? 1 : 0), spec_int(layer.activation_type), spec_float(p0), spec_float(p1),
        spec_int(layer.kernel_w), spec_int(layer.kernel_h), spec_int(layer.dilation_w), spec_int(layer.dilation_h),
        spec_int(layer.stride_w), spec_int(layer.stride_h), spec_int(out_block), spec_int(pixel_block),
    };
}

void convolution_direct_reach(const Convolution& layer, int outw, int outh, int pixel_block, long long& need_w, long long& need_h)
{
    const long long blocks_x = (outw + pixel_block - 1) / pixel_block;
    // Whole blocks are counted, so the last block's spare pixels also read in range. Example: outw
    // 30, pixel_block 8, stride 1 and a 3-wide kernel give 4 blocks and need_w = (32 - 1) + 2 + 1
    // = 34.
    need_w = (blocks_x * pixel_block - 1) * layer.stride_w + (long long)layer.dilation_w * (layer.kernel_w - 1) + 1;
    need_h = (long long)(outh - 1) * layer.stride_h + (long long)layer.dilation_h * (layer.kernel_h - 1) + 1;
}

Mat convolution_packed_weights(const Convolution& layer, int pack, int extra)
{
    const int num_output = layer.num_output;
    const int maxk = layer.kernel_w * layer.kernel_h;
    const int inch = convolution_input_channels(layer);
    const int packs = (num_output + pack - 1) / pack;
    const size_t count = (size_t)packs * inch * maxk * pack;
    // count / 4 vec4s hold every float only when pack is a multiple of 4, as the block shaders'
    // vec4 groups are; the extra vec4s follow.
    Mat packed((int)(count / 4 + extra), (size_t)16u, 4);
    if (packed.empty())
        return packed;
    // The zero fill leaves the extra vec4s at 0.
    packed.fill(0.f);
    const float* w = layer.weight_data;
    float* dst = packed;
    for (int b = 0; b < packs; b++)
        for (int q = 0; q < inch; q++)
            for (int k = 0; k < maxk; k++)
                for (int i = 0; i < pack; i++)
                {
                    // Source weights are [oc][q][k]. Output channels past num_output get 0:
                    // num_output 6 with pack 4 gives 2 packs, with oc 6 and 7 zero.
                    const int oc = b * pack + i;
                    *dst++ = oc < num_output ? w[((size_t)oc * inch + q) * maxk + k] : 0.f;
                }
    return packed;
}

std::string convolution_shader_name(const char* base, std::initializer_list<ConvolutionRead> reads, bool subgroup)
{
    std::string name = std::string(base) + "_";
    for (ConvolutionRead read : reads)
        name += read == CONVOLUTION_READ_TEXEL ? 't' : 's';
    if (subgroup)
        name += "_subgroup";
    return name;
}

int ConvolutionChunk::role() const
{
    // A lone chunk is 0, the first of several 1, a middle one 3 and the last 2.
    return (carry_in ? 2 : 0) + (carry_out ? 1 : 0);
}

std::vector<ConvolutionChunk> convolution_chunks(int channels, int chunk_channels)
{
    std::vector<ConvolutionChunk> chunks;
    // A step of at least 1 keeps the loop finite when chunk_channels is 0 or negative; 0 or fewer
    // channels give no chunks.
    const int step = std::max(chunk_channels, 1);
    for (int q0 = 0; q0 < channels;)
    {
        ConvolutionChunk chunk;
        chunk.q0 = q0;
        // Example: 10 channels in steps of 4 give [0, 4), [4, 8) and [8, 10).
        chunk.q1 = q0 + std::min(step, channels - q0);
        chunk.carry_in = q0 > 0;
        chunk.carry_out = chunk.q1 < channels;
        chunks.push_back(chunk);
        q0 = chunk.q1;
    }
    return chunks;
}

int convolution_band_units(size_t row_bytes, int total, int stride, int extent, size_t max_bytes)
{
    const size_t rows = row_bytes > 0 ? max_bytes / row_bytes : 0;
    // The largest units with (units - 1) * stride + extent <= rows: rows 10, stride 2 and extent 4
    // give 4. When fewer than extent rows fit, or row_bytes is 0, the result is 1 even though it
    // exceeds the budget.
    const size_t units = rows >= (size_t)extent ? (rows - extent) / stride + 1 : 1;
    return (int)std::min(units, (size_t)std::max(total, 1));
}

ConvolutionPaddedInput::ConvolutionPaddedInput(const VkMat& _bottom_blob, const int* _pads, float _pad_value, long long _need_w, long long _need_h, bool _copied)
    : w4(0), cstep4(0), bottom_blob(_bottom_blob), pad_value(_pad_value), need_w(_need_w), need_h(_need_h), copied(_copied), rows(0)
{
    std::copy(_pads, _pads + 4, pads);
    // Only the in-place form gets data now; a copied one stays empty, with w4 and cstep4 at 0,
    // until create_workspace.
    if (in_place())
    {
        data = vec4_texels(bottom_blob);
        w4 = bottom_blob.w / 4;
        cstep4 = (int)(bottom_blob.cstep / 4);
    }
}

bool ConvolutionPaddedInput::in_place() const
{
    return !copied;
}

size_t ConvolutionPaddedInput::row_bytes() const
{
    // need_w is rounded up to whole vec4s: need_w 34 gives 9 texels, 144 bytes per channel.
    return (size_t)((need_w + 3) / 4) * 16 * bottom_blob.c;
}

int ConvolutionPaddedInput::create_workspace(int _rows, size_t min_bytes, const VulkanDevice* vkdev, const Option& opt, const char* who)
{
    const long long row4 = (need_w + 3) / 4;
    const long long plane4 = row4 * _rows;
    // Channels lie one band of rows apart. The min_bytes floor only adds space past the last
    // channel, since cstep4 below is plane4.
    const size_t bytes = std::max((size_t)(plane4 * bottom_blob.c * 16), min_bytes);
    if (bytes > vkdev->info.max_storage_buffer_range())
    {
        NCNN_LOGE("%s: %d padded rows of a %d x %d x %d input exceed the device's buffer range", who, _rows, bottom_blob.w, bottom_blob.h, bottom_blob.c);
        return -100;
    }
    // Falls back to the blob allocator when no workspace allocator is set.
    VkAllocator* allocator = opt.workspace_vkallocator ? opt.workspace_vkallocator : opt.blob_vkallocator;
    if (!allocator)
    {
        NCNN_LOGE("%s: no workspace or blob allocator", who);
        return -100;
    }
    data.create((int)(bytes / 16), (size_t)16u, 4, allocator);
    if (data.empty())
    {
        NCNN_LOGE("%s: out of device memory for the padded input", who);
        return -100;
    }
    // Set only on success, so a failed call leaves the object as it was.
    rows = _rows;
    w4 = (int)row4;
    cstep4 = (int)plane4;
    return 0;
}

void ConvolutionPaddedInput::record_band(int row0, VkCompute& cmd) const
{
    // Nothing to record for an in-place input or a workspace not yet created.
    if (in_place() || data.empty())
        return;
    // The fill command takes a 32-bit pattern, so the float's bits pass through the union.
    union
    {
        float f;
        uint32_t u;
    } fill;
    fill.f = pad_value;
    cmd.record_fill(data, fill.u);

    const long long row_floats = (long long)w4 * 4;
    // Floats copied per row: the input width, cut where the padded row's texels end after the left
    // padding.
    const long long copied = std::min((long long)bottom_blob.w, row_floats - pads[0]);
    const int first = std::max(row0, pads[2]);
    // The padded rows of this band that hold input rows. Example: row0 0, rows 10, pad top 1 and h
    // 32 give padded rows 1 to 9, which are input rows 0 to 8.
    const long long end = std::min(std::min((long long)row0 + rows, need_h), (long long)pads[2] + bottom_blob.h);
    if (copied <= 0 || first >= end)
        return;
    std::vector<VkBufferCopy> regions;
    regions.reserve((size_t)bottom_blob.c * (size_t)(end - first));
    for (int q = 0; q < bottom_blob.c; q++)
    {
        for (long long r = first; r < end; r++)
        {
            VkBufferCopy region;
            // Byte offsets: the source is input row r - pads[2] of channel q. The destination is
            // band row r - row0 at column pads[0], inside channel q's plane, which starts cstep4
            // texels per channel into the workspace.
            region.srcOffset = ((size_t)q * bottom_blob.cstep + (size_t)(r - pads[2]) * bottom_blob.w) * 4;
            region.dstOffset = ((size_t)q * cstep4 * 4 + (size_t)((r - row0) * row_floats + pads[0])) * 4;
            region.size = (size_t)copied * 4;
            regions.push_back(region);
        }
    }
    // Recorded after the fill, so the copied values replace pad_value inside the input's area.
    cmd.record_copy_regions(bottom_blob, data, regions);
}

} // namespace ncnn
