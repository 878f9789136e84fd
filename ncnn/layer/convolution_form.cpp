#include "layer/convolution_form.h"

#include "gpu.h"
#include "layer/convolution.h"
#include "layer/convolution_texel.h"
#include "mat.h"
#include "option.h"

#include <algorithm>

namespace ncnn {

namespace {

// Whether a tensor of `elements` elements of `bytes` each, at byte offset
// `offset`, can be read through a uniform texel buffer.
bool texel_fits(const GpuInfo& info, size_t elements, size_t bytes, size_t offset)
{
    const size_t alignment = info.texel_buffer_offset_alignment();
    return info.support_uniform_texel_buffer() && (alignment <= 1 || offset % alignment == 0) && elements <= info.max_texel_buffer_elements()
           && elements * bytes <= info.max_storage_buffer_range();
}

ConvolutionRead texel_if(bool texel)
{
    return texel ? CONVOLUTION_READ_TEXEL : CONVOLUTION_READ_STORAGE;
}

// Winograd F(2x2, 3x3): 16 positions
const int kWinogradPositions = 16;

size_t winograd_weight_texels(const Convolution& l, const ConvolutionPlan& plan)
{
    const size_t c4 = (convolution_input_channels(l) + 3) / 4;
    const size_t blocks = (l.num_output + plan.winograd_out_block - 1) / plan.winograd_out_block;
    return kWinogradPositions * blocks * c4 * plan.winograd_out_block + plan.subgroup;
}

size_t direct_weight_texels(const Convolution& l, int pack, int subgroup)
{
    const size_t packs = (l.num_output + pack - 1) / pack;
    return packs * convolution_input_channels(l) * l.kernel_w * l.kernel_h * pack / 4 + subgroup;
}

// lavapipe ends an invocation's loops once it has run 65,535 iterations in all
// (nesting does not lift it; loops the compiler unrolls do not count). The
// convolution shaders keep each invocation within a quarter of that.
const long long kLoopBudget = 16384;
// iterations of the loops outside the loop over input channels, at most
const long long kLoopOutside = 256;

// Loop iterations an invocation of the direct or reference shader runs for
// one input channel, at most: every loop whose trip count follows the layer's
// shape counted as kept, n iterations as n + 1 (the last test). kLoopBudget
// where one channel exceeds it.
long long direct_channel_iterations(const Convolution& l, bool reference, int pixel_block, int pack, int subgroup)
{
    // a kernel row: the loads of its span (floats, or vec4 texels), its taps,
    // and the rounds of shared weight fetches
    const long long span = (long long)(pixel_block - 1) * l.stride_w + (long long)l.dilation_w * (l.kernel_w - 1) + 1;
    const long long loads = reference ? span : (span + 3) / 4;
    long long row = (loads + 1) + (l.kernel_w + 1);
    if (subgroup > 0)
        row += 4 + (long long)l.kernel_w * (pack / 4) / subgroup;
    if (row >= kLoopBudget || l.kernel_h >= kLoopBudget)
        return kLoopBudget;
    return std::min(1 + (l.kernel_h + 1) + l.kernel_h * row, kLoopBudget);
}

// Input channels one dispatch of the plan's direct (or reference) algorithm
// sums, its widest pixel block reading the longest span.
int direct_chunk_channels(const Convolution& l, const ConvolutionPlan& plan)
{
    const bool reference = plan.direct == CONVOLUTION_REFERENCE;
    const int pixel_block = *std::max_element(plan.pixel_blocks, plan.pixel_blocks + plan.blocking_count);
    const long long per_channel = direct_channel_iterations(l, reference, pixel_block, plan.pack, reference ? 0 : plan.subgroup);
    return (int)std::min((kLoopBudget - kLoopOutside - 1) / per_channel, (long long)convolution_input_channels(l));
}

} // namespace

int convolution_input_channels(const Convolution& l)
{
    return l.weight_data_size / (l.num_output * l.kernel_w * l.kernel_h);
}

ConvolutionInput::ConvolutionInput(int _w, int _h, int _c)
    : w(_w), h(_h), c(_c), cstep(((size_t)_w * _h + 3) / 4 * 4), offset(0)
{
}

ConvolutionInput::ConvolutionInput(const VkMat& m)
    : w(m.w), h(m.h), c(m.c), cstep(m.cstep), offset(m.buffer_offset())
{
}

size_t convolution_binding_limit(const GpuInfo& info, ConvolutionRead read)
{
    size_t limit = info.max_storage_buffer_range();
    if (read == CONVOLUTION_READ_TEXEL)
        limit = std::min(limit, (size_t)info.max_texel_buffer_elements() * 16);
    return limit;
}

ConvolutionPlan convolution_plan(const GpuInfo& info, const Convolution& l, const Option& opt)
{
    ConvolutionPlan plan;
    plan.direct = CONVOLUTION_DIRECT;
    plan.winograd = CONVOLUTION_NONE;
    plan.direct_weights = CONVOLUTION_READ_STORAGE;
    plan.winograd_weights = CONVOLUTION_READ_STORAGE;
    plan.subgroup = 0;
    plan.pack = 4;
    // 4 channels x 8 pixels (the only blocking of the reference)
    plan.blocking_count = 1;
    plan.out_blocks[0] = 4;
    plan.pixel_blocks[0] = 8;
    // lavapipe with shared weights: 16 x 4 (64 sums): a vec4 of weights serves
    // 4 tiles, a tile's vec4 16 output channels
    plan.winograd_out_block = 16;
    plan.winograd_tile_block = 4;
    plan.chunk_channels = 0;
    if (opt.use_reference_convolution)
    {
        plan.direct = CONVOLUTION_REFERENCE;
        plan.chunk_channels = direct_chunk_channels(l, plan);
        return plan;
    }

    // weights shared by subgroup shuffles where the option allows subgroup
    // operations and the device has them
    plan.subgroup = opt.use_subgroup_ops ? convolution_weight_subgroup(info) : 0;
    if (plan.subgroup == 0)
    {
        // Every lane fetches every weight itself, so an invocation computes
        // more per weight it fetches (measured on lavapipe): Winograd 16
        // channels x 8 tiles; direct 4 channels x 8 pixels, 12 for kernels
        // wider than 3, whose rows reuse each input fetch over more taps, 6
        // at stride 2, whose 13 input columns fill 4 texels. (A block's
        // first column, pixel_block x stride_w, stays a multiple of 4.)
        plan.winograd_tile_block = 8;
        plan.pixel_blocks[0] = l.stride_w == 2 ? 6 : l.kernel_w > 3 ? 12 : 8;
    }
    // 32 sums at most (lavapipe keeps each in a 256-bit register): 4 channels
    // x 8 pixels, and for more than 4 channels also 8 x 4, which needs fewer
    // input fetches a product and idles fewer lanes at the ends of rows
    else if (l.num_output > 4)
    {
        plan.pack = 8;
        plan.out_blocks[1] = 8;
        plan.pixel_blocks[1] = 4;
        plan.blocking_count = 2;
    }
    // weights as vec4s, biases as floats
    plan.direct_weights = texel_if(texel_fits(info, direct_weight_texels(l, plan.pack, plan.subgroup), 16, 0) && texel_fits(info, l.num_output, 4, 0));
    plan.chunk_channels = direct_chunk_channels(l, plan);

    // a Winograd product invocation loops over the input channels in groups
    // of 4, all of them
    const long long winograd_iterations = (convolution_input_channels(l) + 3) / 4 + 1 + kLoopOutside;
    if (l.kernel_w == 3 && l.kernel_h == 3 && l.dilation_w == 1 && l.dilation_h == 1 && l.stride_w == 1 && l.stride_h == 1
            && opt.use_winograd_convolution && opt.use_winograd23_convolution && winograd_iterations <= kLoopBudget)
    {
        const size_t texels = winograd_weight_texels(l, plan);
        if (texel_fits(info, texels, 16, 0))
        {
            plan.winograd = CONVOLUTION_WINOGRAD23;
            plan.winograd_weights = CONVOLUTION_READ_TEXEL;
        }
        else if (texels * 16 <= info.max_storage_buffer_range())
        {
            plan.winograd = CONVOLUTION_WINOGRAD23;
        }
    }
    return plan;
}

namespace {

// Tiles of an output of outw x outh, and the bytes of one row of them in the
// larger Winograd workspace tensor (transformed inputs or products).
void winograd_tiles(const Convolution& l, const ConvolutionPlan& plan, int outw, int outh, long long& tiles, size_t& row_bytes)
{
    const int out_block = plan.winograd_out_block;
    const int tile_block = plan.winograd_tile_block;
    const int tiles_x = (outw + 1) / 2;
    tiles = (long long)tiles_x * ((outh + 1) / 2);
    const size_t c4 = (convolution_input_channels(l) + 3) / 4;
    const size_t groups_out = (l.num_output + out_block - 1) / out_block * out_block / 4;
    const size_t tiles_padded = (tiles_x + tile_block - 1) / tile_block * tile_block;
    row_bytes = kWinogradPositions * tiles_padded * std::max(c4, groups_out) * 16;
}

// Winograd's form for the input when it is the faster way on the device.
bool winograd_form(const GpuInfo& info, const Convolution& l, const ConvolutionPlan& plan, const ConvolutionInput& input, const ConvolutionGeometry& g, ConvolutionForm& form)
{
    // lavapipe, against the tuned direct shader without subgroup operations:
    // faster where both channel counts are 64 or more (the product then
    // outweighs the transforms and their stores), with 64 tiles or more
    const int num_input = convolution_input_channels(l);
    long long tiles;
    size_t row_bytes;
    winograd_tiles(l, plan, g.outw, g.outh, tiles, row_bytes);
    if (num_input < 64 || l.num_output < 64 || tiles < 64)
        return false;
    // a row of tiles within one binding of the workspace
    ConvolutionRead workspace = CONVOLUTION_READ_TEXEL;
    if (!info.support_uniform_texel_buffer() || row_bytes > convolution_binding_limit(info, CONVOLUTION_READ_TEXEL))
        workspace = CONVOLUTION_READ_STORAGE;
    if (row_bytes > convolution_binding_limit(info, workspace))
        return false;
    form.algorithm = plan.winograd;
    // the input transform reads single floats
    form.input = texel_if(texel_fits(info, input.cstep * input.c, 4, input.offset));
    form.weights = plan.winograd_weights;
    form.workspace = workspace;
    form.out_block = plan.winograd_out_block;
    form.pixel_block = plan.winograd_tile_block;
    form.chunk_channels = num_input;
    return true;
}

void direct_form(const GpuInfo& info, const Convolution& l, const ConvolutionPlan& plan, const ConvolutionInput& input, const ConvolutionGeometry& g, ConvolutionForm& form)
{
    // measured on lavapipe: 8 x 4 wherever the row is narrow or the stride 2
    // (more input a pixel), 4 x 8 on wide rows
    const int b = plan.blocking_count > 1 && (l.stride_w > 1 || g.outw <= 128) ? 1 : 0;
    form.algorithm = plan.direct;
    form.weights = plan.direct_weights;
    form.out_block = plan.out_blocks[b];
    form.pixel_block = plan.pixel_blocks[b];
    form.chunk_channels = plan.chunk_channels;
    if (plan.direct == CONVOLUTION_REFERENCE)
        return;

    long long need_w, need_h;
    convolution_direct_reach(l, g.outw, g.outh, form.pixel_block, need_w, need_h);
    const long long kext_h = (long long)l.dilation_h * (l.kernel_h - 1) + 1;
    const bool unpadded = g.pads[0] == 0 && g.pads[1] == 0 && g.pads[2] == 0 && g.pads[3] == 0;
    form.input_copied = !(unpadded && input.w % 4 == 0 && input.cstep % 4 == 0 && need_w <= input.w && need_h <= input.h);
    if (form.input_copied)
    {
        // bands of the copy are sized to fit; the smallest holds the rows of one output row
        const size_t band_texels = (size_t)((need_w + 3) / 4) * input.c * kext_h;
        form.input = texel_if(texel_fits(info, band_texels, 16, 0));
    }
    else
    {
        form.input = texel_if(texel_fits(info, input.cstep * input.c / 4, 16, input.offset));
    }
}

} // namespace

ConvolutionForm convolution_form(const GpuInfo& info, const Convolution& l, const ConvolutionInput& input, const Option& opt)
{
    const ConvolutionPlan plan = convolution_plan(info, l, opt);
    ConvolutionForm form;
    form.algorithm = CONVOLUTION_NONE;
    form.input = CONVOLUTION_READ_STORAGE;
    form.input_copied = false;
    form.weights = CONVOLUTION_READ_STORAGE;
    form.workspace = CONVOLUTION_READ_STORAGE;
    form.subgroup = plan.subgroup;
    form.out_block = 0;
    form.pixel_block = 0;
    form.chunk_channels = 0;
    ConvolutionGeometry g;
    if (l.geometry(input.w, input.h, g) != 0)
        return form;
    if (plan.winograd != CONVOLUTION_NONE && winograd_form(info, l, plan, input, g, form))
        return form;
    direct_form(info, l, plan, input, g, form);
    return form;
}

} // namespace ncnn
