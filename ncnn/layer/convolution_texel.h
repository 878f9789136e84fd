#ifndef NCNN_LAYER_CONVOLUTION_TEXEL_H
#define NCNN_LAYER_CONVOLUTION_TEXEL_H

// What the convolution shaders that read through texel buffers share: the
// subgroup that hands weights round by shuffles, and the input as whole vec4
// rows with the padding in place, copied band by band into a bounded workspace.

#include "mat.h"

#include <stddef.h>

namespace ncnn {

class Option;
class VkCompute;
class VulkanDevice;

// Lanes of a subgroup that can share weight fetches by shuffles on this device
// (shuffles in compute shaders, a power-of-two size from 4 to 128), or 0.
int convolution_weight_subgroup(const VulkanDevice* vkdev);

// Units (output rows, rows of tiles) per band so that a band's workspace,
// (units - 1) * stride + extent rows of row_bytes each, stays within
// max_bytes; at least 1, at most total.
int convolution_band_units(size_t row_bytes, int total, int stride, int extent, size_t max_bytes);

// A convolution's input as rows of w4 vec4 texels, channels cstep4 texels
// apart, padded rows and columns counted from the first row and column of
// padding. Either the input itself, when it needs no padding and its rows and
// channels are whole texels, or a workspace that holds a band of padded rows
// of every channel, refilled band after band.
class ConvolutionPaddedInput
{
public:
    // The reads span padded columns [0, need_w) and padded rows [0, need_h).
    // pads: left, right, top, bottom.
    ConvolutionPaddedInput(const VkMat& bottom_blob, const int* pads, float pad_value, long long need_w, long long need_h);

    // True when the input itself is read (data, w4 and cstep4 set).
    bool in_place() const;

    // Bytes of one padded row of every channel.
    size_t row_bytes() const;

    // The workspace for bands of `rows` padded rows, at least min_bytes (when
    // banded, the budget, so that the memory used never shrinks as the input
    // grows), from the workspace allocator (else the blob allocator). Returns
    // 0, or -100 (with a message naming `who`) when it exceeds the device's
    // buffer range or cannot be allocated.
    int create_workspace(int rows, size_t min_bytes, const VulkanDevice* vkdev, const Option& opt, const char* who);

    // Records pad_value over the workspace, then the input's part of padded
    // rows [row0, row0 + rows) into it.
    void record_band(int row0, VkCompute& cmd) const;

    VkMat data;
    int w4;
    int cstep4;

private:
    VkMat bottom_blob;
    int pads[4];
    float pad_value;
    long long need_w;
    long long need_h;
    int rows;
};

} // namespace ncnn

#endif // NCNN_LAYER_CONVOLUTION_TEXEL_H
