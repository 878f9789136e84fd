#ifndef NCNN_LAYER_CONVOLUTION_H
#define NCNN_LAYER_CONVOLUTION_H

#include "layer.h"

namespace ncnn {

class Pipeline;

// 2-D convolution with bias, padding and a fused activation.
class Convolution : public Layer
{
public:
    Convolution();

    int load_param(const ParamDict& pd) override;
    int load_model(const ModelBin& mb) override;
    int upload_model(VkTransfer& cmd, const Option& opt) override;
    int create_pipeline(const Option& opt) override;
    int destroy_pipeline(const Option& opt) override;

    int forward(const VkMat& bottom_blob, VkMat& top_blob, VkCompute& cmd, const Option& opt) const override;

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

    // output channels and pixels of a row each shader invocation computes
    int out_block;
    int pixel_block;

    Mat weight_data;
    Mat bias_data;
    VkMat weight_data_gpu;
    VkMat bias_data_gpu;

    Pipeline* pipeline_convolution;
};

// Pads actually applied for an input of w x h: left, right, top, bottom.
void convolution_pads(int w, int h, int kernel_w, int kernel_h, int dilation_w, int dilation_h, int stride_w, int stride_h,
                      int pad_left, int pad_right, int pad_top, int pad_bottom, int* pads);

} // namespace ncnn

#endif // NCNN_LAYER_CONVOLUTION_H
