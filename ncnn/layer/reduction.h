/*
 * Declares a layer that maps one input Mat to one output Mat, with its settings held in public
 * fields beside load_param. ReductionOp numbers each reduction kind explicitly from 0 to 10, so
 * each code stays fixed.
 */
#ifndef NCNN_LAYER_REDUCTION_H
#define NCNN_LAYER_REDUCTION_H

#include "layer.h"

namespace ncnn {

// Sum, mean, max, norms ... over chosen axes (outermost first). CPU only.
class Reduction : public Layer
{
public:
    Reduction();

    int load_param(const ParamDict& pd) override;

    int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const override;

    enum ReductionOp
    {
        ReductionOp_SUM = 0,
        ReductionOp_ASUM = 1,
        ReductionOp_SUMSQ = 2,
        ReductionOp_MEAN = 3,
        ReductionOp_MAX = 4,
        ReductionOp_MIN = 5,
        ReductionOp_PROD = 6,
        ReductionOp_L1 = 7,
        ReductionOp_L2 = 8,
        ReductionOp_LogSum = 9,
        ReductionOp_LogSumExp = 10
    };

public:
    int operation;
    int reduce_all;
    float coeff;
    Mat axes;
    int keepdims;
    int fixbug0;
};

} // namespace ncnn

#endif // NCNN_LAYER_REDUCTION_H
