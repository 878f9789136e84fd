#ifndef NCNN_LAYER_CONVOLUTION_WINOGRAD_H
#define NCNN_LAYER_CONVOLUTION_WINOGRAD_H

#include "layer/convolution_form.h"
#include "mat.h"
#include "platform.h"

namespace ncnn {

class Convolution;
class Option;
class Pipeline;
class VkCompute;
class VkTransfer;
struct ConvolutionGeometry;

// 3x3, stride 1, dilation 1 convolution by minimal filtering F(2x2, 3x3): each
// 2 x 2 block of outputs (a tile) comes from its 4 x 4 input patch d as
// A^T [(G g G^T) . (B^T d B)] A, summed over the input channels. Three
// dispatches per band of tile rows: the input transform of every patch and
// channel; for each of the 16 transformed positions a product over the input
// channels with the weights transformed once at upload; the output transform
// with bias and activation. The transformed tiles live in two workspace tensors
// of at most max_workspace_bytes each; larger outputs go band by band. Each
// stage reads in the forms the layer's form gives.
class ConvolutionWinograd
{
public:
    ConvolutionWinograd(const Convolution& layer, const ConvolutionPlan& plan);
    ~ConvolutionWinograd();

    // the stages reading through texel buffers where the device has them;
    // other forms on first use
    int create_pipeline(const Option& opt);
    // transforms the layer's weights and records their upload
    int upload_model(VkTransfer& cmd, const Option& opt);

    // top_blob: created for the geometry's output.
    int forward(const VkMat& bottom_blob, VkMat& top_blob, const ConvolutionGeometry& g, const ConvolutionForm& form, VkCompute& cmd, const Option& opt) const;

public:
    // bytes each workspace tensor may take (8 MB)
    size_t max_workspace_bytes;

private:
    ConvolutionWinograd(const ConvolutionWinograd&) = delete;
    ConvolutionWinograd& operator=(const ConvolutionWinograd&) = delete;

    // the input transform, product and output transform for the form's
    // reads, created on first use; false when one cannot be made
    bool pipelines(const ConvolutionForm& form, const Option& opt, const Pipeline** stages) const;

    const Convolution& layer;
    const ConvolutionPlan plan;
    int num_input;

    VkMat weight_data_gpu;
    VkMat bias_data_gpu;

    // by the read of the input (input transform) or of the workspace
    mutable Mutex pipelines_lock;
    mutable Pipeline* pipelines_input[2];
    mutable Pipeline* pipelines_product[2];
    mutable Pipeline* pipelines_output[2];
};

} // namespace ncnn

#endif // NCNN_LAYER_CONVOLUTION_WINOGRAD_H
