#ifndef NCNN_LAYER_EXPANDDIMS_H
#define NCNN_LAYER_EXPANDDIMS_H

#include "layer.h"

namespace ncnn {

// Inserts size-1 axes; axes count against the output rank, outermost first. CPU only.
class ExpandDims : public Layer
{
public:
    ExpandDims();

    int load_param(const ParamDict& pd) override;

    int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const override;

public:
    Mat axes;
};

} // namespace ncnn

#endif // NCNN_LAYER_EXPANDDIMS_H
