#ifndef NCNN_LAYER_CONVOLUTION_DIRECT_H
#define NCNN_LAYER_CONVOLUTION_DIRECT_H

#include "mat.h"

namespace ncnn {

class Convolution;
class Option;
class Pipeline;
class VkCompute;
class VkTransfer;
struct ConvolutionGeometry;

// Direct convolution: each invocation sums every input channel and tap for a
// block of output channels at neighbouring pixels of one output row.
class ConvolutionDirect
{
public:
    explicit ConvolutionDirect(const Convolution& layer);
    ~ConvolutionDirect();

    int create_pipeline(const Option& opt);
    // packs the layer's weights for the shader and records their upload
    int upload_model(VkTransfer& cmd, const Option& opt);
    int forward(const VkMat& bottom_blob, VkMat& top_blob, const ConvolutionGeometry& g, VkCompute& cmd, const Option& opt) const;

private:
    ConvolutionDirect(const ConvolutionDirect&) = delete;
    ConvolutionDirect& operator=(const ConvolutionDirect&) = delete;

    const Convolution& layer;

    // output channels and pixels of a row each invocation computes
    int out_block;
    int pixel_block;

    VkMat weight_data_gpu;
    VkMat bias_data_gpu;
    Pipeline* pipeline;
};

} // namespace ncnn

#endif // NCNN_LAYER_CONVOLUTION_DIRECT_H
