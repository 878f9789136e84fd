#ifndef NCNN_LAYER_INPUT_H
#define NCNN_LAYER_INPUT_H

#include "layer.h"

namespace ncnn {

// Marks a net input; the data comes from Extractor::input. w/h/d/c are hints only.
class Input : public Layer
{
public:
    Input();

    int load_param(const ParamDict& pd) override;

    int forward_inplace(Mat& bottom_top_blob, const Option& opt) const override;
    int forward_inplace(VkMat& bottom_top_blob, VkCompute& cmd, const Option& opt) const override;

public:
    int w;
    int h;
    int d;
    int c;
};

} // namespace ncnn

#endif // NCNN_LAYER_INPUT_H
