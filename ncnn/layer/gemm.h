#ifndef NCNN_LAYER_GEMM_H
#define NCNN_LAYER_GEMM_H

#include "layer.h"
#include "layer/split_sum.h"

namespace ncnn {

class Pipeline;

// Y = alpha * (A x B + beta * C), operands from blobs or stored constants.
class Gemm : public Layer
{
public:
    Gemm();

    int load_param(const ParamDict& pd) override;
    int load_model(const ModelBin& mb) override;
    int upload_model(VkTransfer& cmd, const Option& opt) override;
    int create_pipeline(const Option& opt) override;
    int destroy_pipeline(const Option& opt) override;

    int forward(const std::vector<VkMat>& bottom_blobs, std::vector<VkMat>& top_blobs, VkCompute& cmd, const Option& opt) const override;
    int forward(const VkMat& bottom_blob, VkMat& top_blob, VkCompute& cmd, const Option& opt) const override;

public:
    float alpha;
    float beta;
    int transA;
    int transB;
    int constantA;
    int constantB;
    int constantC;
    int constantM;
    int constantN;
    int constantK;
    int constant_broadcast_type_C;
    int output_N1M;
    int output_elempack;
    int output_elemtype;
    int output_transpose;
    int int8_scale_term;

    Mat A_data;
    Mat B_data;
    Mat C_data;
    VkMat A_data_gpu;
    VkMat B_data_gpu;
    VkMat C_data_gpu;

    // terms an invocation sums and the partial sums' workspace
    SplitSumLimits split_limits;

    Pipeline* pipeline_gemm;
};

} // namespace ncnn

#endif // NCNN_LAYER_GEMM_H
