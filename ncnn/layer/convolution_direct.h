#ifndef NCNN_LAYER_CONVOLUTION_DIRECT_H
#define NCNN_LAYER_CONVOLUTION_DIRECT_H

#include "mat.h"

namespace ncnn {

class Convolution;
class Option;
class Pipeline;
class VkCompute;
class VkTransfer;
class VulkanDevice;
struct ConvolutionGeometry;

// Direct convolution: each invocation sums every input channel and tap for a
// block of output channels at neighbouring pixels of one output row.
class ConvolutionDirect
{
public:
    // texel: inputs and weights read through uniform texel buffers, blocking
    // chosen from the layer's shape, weight fetches shared by subgroup
    // shuffles where the device has them and `subgroups` allows; otherwise the
    // storage-buffer form that every device runs, also the baseline of the
    // benchmarks
    ConvolutionDirect(const Convolution& layer, bool texel, bool subgroups = true);
    ~ConvolutionDirect();

    // true when the device reads fp32 texel buffers as large as its storage buffers
    static bool texel_form_supported(const VulkanDevice* vkdev);

    int create_pipeline(const Option& opt);
    // packs the layer's weights for the shader and records their upload
    int upload_model(VkTransfer& cmd, const Option& opt);
    int forward(const VkMat& bottom_blob, VkMat& top_blob, const ConvolutionGeometry& g, VkCompute& cmd, const Option& opt) const;

public:
    // bytes the texel form's padded copy of the input may take; larger inputs
    // are copied and convolved band by band of output rows (4 MB: as fast as
    // one whole copy on lavapipe; much smaller bands cost thread wake-ups)
    size_t max_workspace_bytes;

private:
    ConvolutionDirect(const ConvolutionDirect&) = delete;
    ConvolutionDirect& operator=(const ConvolutionDirect&) = delete;

    // output channels and pixels of a row each invocation computes
    struct Blocking
    {
        Blocking() : out_block(0), pixel_block(0), pipeline(0) {}
        Blocking(int o, int p) : out_block(o), pixel_block(p), pipeline(0) {}
        int out_block;
        int pixel_block;
        Pipeline* pipeline;
    };
    // the blocking for an output row of outw pixels
    const Blocking& blocking_for(int outw) const;

    const Convolution& layer;
    bool texel;
    // lanes that share weight fetches through shuffles (texel form), 0 for none
    int subgroup;
    // output channels packed together in the weight layout
    int pack;

    Blocking blockings[2];
    int blocking_count;

    VkMat weight_data_gpu;
    VkMat bias_data_gpu;
};

} // namespace ncnn

#endif // NCNN_LAYER_CONVOLUTION_DIRECT_H
