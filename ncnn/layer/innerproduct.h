#ifndef NCNN_LAYER_INNERPRODUCT_H
#define NCNN_LAYER_INNERPRODUCT_H

#include "layer.h"
#include "layer/split_sum.h"

namespace ncnn {

class Pipeline;

// Fully connected layer: out[o] = act(bias[o] + sum_i x[i] * W[o][i]).
class InnerProduct : public Layer
{
public:
    InnerProduct();

    int load_param(const ParamDict& pd) override;
    int load_model(const ModelBin& mb) override;
    int upload_model(VkTransfer& cmd, const Option& opt) override;
    int create_pipeline(const Option& opt) override;
    int destroy_pipeline(const Option& opt) override;

    int forward(const VkMat& bottom_blob, VkMat& top_blob, VkCompute& cmd, const Option& opt) const override;

public:
    int num_output;
    int bias_term;
    int weight_data_size;
    int int8_scale_term;
    int activation_type;
    Mat activation_params;

    Mat weight_data;
    Mat bias_data;
    VkMat weight_data_gpu;
    VkMat bias_data_gpu;

    // terms an invocation sums and the partial sums' workspace
    SplitSumLimits split_limits;

    Pipeline* pipeline_innerproduct;
};

} // namespace ncnn

#endif // NCNN_LAYER_INNERPRODUCT_H
