#ifndef NCNN_LAYER_LAYER_FORM_H
#define NCNN_LAYER_LAYER_FORM_H

namespace ncnn {

// The forms of Padding, Pooling, Interp and BinaryOp, as each layer's form()
// chooses them for the tensors at hand.
enum LayerForm
{
    // one output element an invocation, reading storage buffers
    FORM_GENERAL = 0,
    // 16 output elements an invocation written as vec4 stores, reading the
    // input through storage buffers
    FORM_VEC4_STORAGE = 1,
    // the same, reading the input through uniform texel buffers
    FORM_VEC4_TEXEL = 2,
    // Pooling: a work group an output element, its invocations sharing the
    // window, for windows larger than one invocation may loop over
    FORM_WORKGROUP = 3
};

} // namespace ncnn

#endif // NCNN_LAYER_LAYER_FORM_H
