#ifndef NCNN_LAYER_CONVOLUTION_REFERENCE_H
#define NCNN_LAYER_CONVOLUTION_REFERENCE_H

#include "layer/convolution_form.h"
#include "mat.h"

namespace ncnn {

class Convolution;
class Option;
class Pipeline;
class VkCompute;
class VkTransfer;
struct ConvolutionGeometry;

// The reference convolution: one storage-buffer shader that every device
// runs, an invocation the plan's one blocking (4 output channels at 8
// neighbouring pixels of a row), a dispatch a chunk of the plan's
// chunk_channels input channels. The baseline of tests and benchmarks
// (Option::use_reference_convolution).
class ConvolutionReference
{
public:
    ConvolutionReference(const Convolution& layer, const ConvolutionPlan& plan);
    ~ConvolutionReference();

    // the pipelines of the roles the plan's chunks take
    int create_pipeline(const Option& opt);
    // packs the layer's weights for the shader and records their upload
    int upload_model(VkTransfer& cmd, const Option& opt);
    int forward(const VkMat& bottom_blob, VkMat& top_blob, const ConvolutionGeometry& g, VkCompute& cmd, const Option& opt) const;

private:
    ConvolutionReference(const ConvolutionReference&) = delete;
    ConvolutionReference& operator=(const ConvolutionReference&) = delete;

    const Convolution& layer;
    const ConvolutionPlan plan;
    // by chunk role
    Pipeline* pipelines[4];
    VkMat weight_data_gpu;
    VkMat bias_data_gpu;
};

} // namespace ncnn

#endif // NCNN_LAYER_CONVOLUTION_REFERENCE_H
