#ifndef NCNN_LAYER_CONVOLUTION_WINOGRAD_H
#define NCNN_LAYER_CONVOLUTION_WINOGRAD_H

#include "mat.h"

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
// of at most max_workspace_bytes each; larger outputs go band by band. Reads go
// through uniform texel buffers where the device has them.
class ConvolutionWinograd
{
public:
    // subgroups: weight fetches shared by subgroup shuffles where the device
    // has them
    explicit ConvolutionWinograd(const Convolution& layer, bool subgroups = true);
    ~ConvolutionWinograd();

    // Whether the layer's kernel, dilation and stride fit, and the option allows it.
    static bool supports(const Convolution& layer, const Option& opt);

    int create_pipeline(const Option& opt);
    // transforms the layer's weights and records their upload
    int upload_model(VkTransfer& cmd, const Option& opt);

    // Whether this way is the faster one for that geometry (measured on the CPU
    // Vulkan driver for the shapes of the networks) and the device takes it.
    bool preferred(const ConvolutionGeometry& g) const;

    // top_blob: created for the geometry's output.
    int forward(const VkMat& bottom_blob, VkMat& top_blob, const ConvolutionGeometry& g, VkCompute& cmd, const Option& opt) const;

public:
    // output channels (a multiple of 4) and tiles each product invocation
    // computes, reads through texel buffers (where the device has them) or
    // storage buffers, weights shared by shuffles (texel reads only); set
    // before create_pipeline
    int out_block;
    int tile_block;
    bool texel_reads;
    bool weight_shuffles;
    size_t max_workspace_bytes;

private:
    ConvolutionWinograd(const ConvolutionWinograd&) = delete;
    ConvolutionWinograd& operator=(const ConvolutionWinograd&) = delete;

    // tile rows per band for an output of outw x outh; 0 when one row of tiles
    // does not fit a buffer binding
    int band_rows(int outw, int outh) const;
    // bytes a binding of vec4 elements may span (also as a texel view, where
    // those are read)
    size_t binding_limit() const;

    const Convolution& layer;
    int num_input;
    // lanes that share weight fetches, 0 for none
    int subgroup;

    VkMat weight_data_gpu;
    VkMat bias_data_gpu;

    Pipeline* pipeline_input;
    Pipeline* pipeline_product;
    Pipeline* pipeline_output;
};

} // namespace ncnn

#endif // NCNN_LAYER_CONVOLUTION_WINOGRAD_H
