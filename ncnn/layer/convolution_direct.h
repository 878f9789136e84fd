#ifndef NCNN_LAYER_CONVOLUTION_DIRECT_H
#define NCNN_LAYER_CONVOLUTION_DIRECT_H

#include "layer/convolution_form.h"
#include "mat.h"
#include "platform.h"

namespace ncnn {

class Convolution;
class Option;
class Pipeline;
class VkCompute;
class VkTransfer;
struct ConvolutionChunk;
struct ConvolutionGeometry;

// Direct convolution: each invocation sums the input channels of a chunk and
// every tap for a block of output channels at neighbouring pixels of one output
// row, reading the input, weights and biases in the forms the layer's form
// gives; a dispatch a chunk of the form's chunk_channels.
class ConvolutionDirect
{
public:
    ConvolutionDirect(const Convolution& layer, const ConvolutionPlan& plan);
    ~ConvolutionDirect();

    // the pipelines of the plan's blockings, reading the input through texel
    // buffers where the device has them; other input forms on first use
    int create_pipeline(const Option& opt);
    // packs the layer's weights for the shader and records their upload
    int upload_model(VkTransfer& cmd, const Option& opt);
    int forward(const VkMat& bottom_blob, VkMat& top_blob, const ConvolutionGeometry& g, const ConvolutionForm& form, VkCompute& cmd, const Option& opt) const;

public:
    // bytes the padded copy of the input may take; larger inputs are copied
    // and convolved band by band of output rows (4 MB: as fast as one whole
    // copy on lavapipe; much smaller bands cost thread wake-ups)
    size_t max_workspace_bytes;

private:
    ConvolutionDirect(const ConvolutionDirect&) = delete;
    ConvolutionDirect& operator=(const ConvolutionDirect&) = delete;

    // the pipeline of the form's blocking and input read for the chunk's
    // role, created on first use
    const Pipeline* pipeline(const ConvolutionForm& form, const ConvolutionChunk& chunk, const Option& opt) const;

    const Convolution& layer;
    const ConvolutionPlan plan;

    // by blocking, input read and chunk role
    mutable Mutex pipelines_lock;
    mutable Pipeline* pipelines[2][2][4];

    VkMat weight_data_gpu;
    VkMat bias_data_gpu;
};

} // namespace ncnn

#endif // NCNN_LAYER_CONVOLUTION_DIRECT_H
