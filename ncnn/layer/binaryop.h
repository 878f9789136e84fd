#ifndef NCNN_LAYER_BINARYOP_H
#define NCNN_LAYER_BINARYOP_H

#include "layer.h"
#include "layer/layer_form.h"

namespace ncnn {

class Pipeline;

// Element-wise a op b with ncnn's broadcasting, or x op scalar.
class BinaryOp : public Layer
{
public:
    BinaryOp();

    int load_param(const ParamDict& pd) override;
    int create_pipeline(const Option& opt) override;
    int destroy_pipeline(const Option& opt) override;

    int forward(const std::vector<VkMat>& bottom_blobs, std::vector<VkMat>& top_blobs, VkCompute& cmd, const Option& opt) const override;
    int forward(const VkMat& bottom_blob, VkMat& top_blob, VkCompute& cmd, const Option& opt) const override;

    // The form that forward takes to combine a and b into top (the general
    // form with a scalar).
    LayerForm form(const VkMat& a, const VkMat& b, const VkMat& top) const;

    enum OperationType
    {
        Operation_ADD = 0,
        Operation_SUB = 1,
        Operation_MUL = 2,
        Operation_DIV = 3,
        Operation_MAX = 4,
        Operation_MIN = 5,
        Operation_POW = 6,
        Operation_RSUB = 7,
        Operation_RDIV = 8,
        Operation_RPOW = 9,
        Operation_ATAN2 = 10,
        Operation_RATAN2 = 11,
        Operation_FMOD = 12,
        Operation_RFMOD = 13,
        Operation_LOGADDEXP = 14,
        Operation_FLOOR_DIVIDE = 15,
        Operation_RFLOOR_DIVIDE = 16,
        Operation_REMAINDER = 17,
        Operation_RREMAINDER = 18
    };

public:
    int op_type;
    int with_scalar;
    float b;

    Pipeline* pipeline_binaryop;
    Pipeline* pipeline_binaryop_scalar;
    // the vec4 form by operand kinds (both laid out as the output, a one value
    // per channel, b one value per channel), reading through storage buffers
    // and through texel buffers; any may be null
    Pipeline* pipeline_binaryop_vec4[3];
    Pipeline* pipeline_binaryop_vec4_texel[3];

private:
    // the form for a, b and top, and the vec4 form's pipeline for them
    LayerForm choose(const VkMat& a, const VkMat& b, const VkMat& top, const Pipeline** vec4) const;
};

// Extents (w, h, d, c) and element strides of one operand after ncnn's rank
// alignment against the other operand; broadcast axes have extent 1.
struct BinaryOperand
{
    int ext[4];
    int stride[4];
};

// Aligns a (rank adims) and b to the higher rank. Shapes are given as
// (w, h, d, c, cstep). Returns the output rank.
int binaryop_align(const int* a_shape, int adims, const int* b_shape, int bdims, BinaryOperand& a, BinaryOperand& b);

} // namespace ncnn

#endif // NCNN_LAYER_BINARYOP_H
