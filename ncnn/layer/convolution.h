#ifndef NCNN_LAYER_CONVOLUTION_H
#define NCNN_LAYER_CONVOLUTION_H

#include "layer.h"

namespace ncnn {

class ConvolutionDirect;
class ConvolutionReference;
class ConvolutionWinograd;

// Where an input of w x h meets the kernel: the pads applied (left, right,
// top, bottom) and the output size.
struct ConvolutionGeometry
{
    int w, h;
    int pads[4];
    int outw, outh;
};

// 2-D convolution with bias, padding and a fused activation.
class Convolution : public Layer
{
public:
    Convolution();
    ~Convolution() override;

    int load_param(const ParamDict& pd) override;
    int load_model(const ModelBin& mb) override;
    // prepares the algorithms of the layer's plan (convolution_plan), or
    // fails (logged) where one input channel is more than a shader invocation
    // may loop over; upload_model and forward follow it, forward in the form
    // for its input (convolution_form)
    int create_pipeline(const Option& opt) override;
    int upload_model(VkTransfer& cmd, const Option& opt) override;
    int destroy_pipeline(const Option& opt) override;

    int forward(const VkMat& bottom_blob, VkMat& top_blob, VkCompute& cmd, const Option& opt) const override;

    // Pads and output size for an input of w x h; -1 (logged) when it does not fit.
    int geometry(int w, int h, ConvolutionGeometry& g) const;

public:
    int num_output;
    int kernel_w;
    int kernel_h;
    int dilation_w;
    int dilation_h;
    int stride_w;
    int stride_h;
    int pad_left;
    int pad_right;
    int pad_top;
    int pad_bottom;
    float pad_value;
    int bias_term;
    int weight_data_size;
    int int8_scale_term;
    int activation_type;
    Mat activation_params;
    int dynamic_weight;

    // [num_output][num_input][kernel_h][kernel_w] until upload_model hands
    // them to the chosen algorithm
    Mat weight_data;
    Mat bias_data;

    // the algorithms of the plan: the direct one or the reference, and beside
    // it the Winograd one where the plan has it
    ConvolutionDirect* direct;
    ConvolutionReference* reference;
    ConvolutionWinograd* winograd;

private:
    Convolution(const Convolution&) = delete;
    Convolution& operator=(const Convolution&) = delete;
};

// Pads actually applied for an input of w x h: left, right, top, bottom.
void convolution_pads(int w, int h, int kernel_w, int kernel_h, int dilation_w, int dilation_h, int stride_w, int stride_h,
                      int pad_left, int pad_right, int pad_top, int pad_bottom, int* pads);

} // namespace ncnn

#endif // NCNN_LAYER_CONVOLUTION_H
