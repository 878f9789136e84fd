#ifndef NCNN_LAYER_RESHAPE_H
#define NCNN_LAYER_RESHAPE_H

#include "layer.h"

namespace ncnn {

class Pipeline;

// Row-major reshape of the logical (c,d,h,w) data.
// Target extents: -233 absent, 0 copy the input's, -1 inferred.
class Reshape : public Layer
{
public:
    Reshape();

    int load_param(const ParamDict& pd) override;
    int create_pipeline(const Option& opt) override;
    int destroy_pipeline(const Option& opt) override;

    int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const override;
    int forward(const VkMat& bottom_blob, VkMat& top_blob, VkCompute& cmd, const Option& opt) const override;

public:
    int w;
    int h;
    int d;
    int c;
    int ndim;
    std::string shape_expr;

    Pipeline* pipeline_reshape;
};

// Output extents for an input of the given shape; returns false when they do
// not multiply to the input's element count.
bool reshape_resolve(int ndim, int w, int h, int d, int c, int in_w, int in_h, int in_d, int in_c, int in_dims,
                     int* out_w, int* out_h, int* out_d, int* out_c);

} // namespace ncnn

#endif // NCNN_LAYER_RESHAPE_H
