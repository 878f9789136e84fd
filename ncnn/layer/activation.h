#ifndef NCNN_LAYER_ACTIVATION_H
#define NCNN_LAYER_ACTIVATION_H

// GLSL of the fused activations of Convolution and InnerProduct. The shader
// declares the specialization constants activation_type, activation_param_0
// and activation_param_1 before this text.
#define NCNN_ACTIVATION_GLSL \
    "float activation(float v)\n" \
    "{\n" \
    "    if (activation_type == 1) return max(v, 0.0);\n" \
    "    if (activation_type == 2) return v > 0.0 ? v : v * activation_param_0;\n" \
    "    if (activation_type == 3) return clamp(v, activation_param_0, activation_param_1);\n" \
    "    if (activation_type == 4) { v = clamp(v, -88.3762626647949, 88.3762626647949); return 1.0 / (1.0 + exp(-v)); }\n" \
    "    if (activation_type == 5) return v * tanh(log(exp(v) + 1.0));\n" \
    "    if (activation_type == 6) return v * clamp(v * activation_param_0 + activation_param_1, 0.0, 1.0);\n" \
    "    return v;\n" \
    "}\n"

#include "mat.h"

namespace ncnn {

// Activation parameters p0 and p1 from the float array param (LeakyReLU slope,
// clip bounds, hardswish alpha and beta), with ncnn's defaults.
void activation_params_of(int activation_type, const Mat& params, float* p0, float* p1);

} // namespace ncnn

#endif // NCNN_LAYER_ACTIVATION_H
