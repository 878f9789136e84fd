#ifndef NCNN_LAYER_PERMUTE_H
#define NCNN_LAYER_PERMUTE_H

#include "layer.h"

namespace ncnn {

class Pipeline;

// Reorders the axes; order_type names the input axis of each output axis.
class Permute : public Layer
{
public:
    Permute();

    int load_param(const ParamDict& pd) override;
    int create_pipeline(const Option& opt) override;
    int destroy_pipeline(const Option& opt) override;

    int forward(const VkMat& bottom_blob, VkMat& top_blob, VkCompute& cmd, const Option& opt) const override;

public:
    int order_type;

    Pipeline* pipeline_permute;
};

// Input axis letters (w, h, d, c) of output axes w, h, (d,) c, or null when the
// order does not exist for that rank.
const char* permute_order(int dims, int order_type);

} // namespace ncnn

#endif // NCNN_LAYER_PERMUTE_H
