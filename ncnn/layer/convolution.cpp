/*
 * Vulkan convolution layer that validates its parameters and weights, builds its GPU helpers and
 * dispatches each input to one of them. load_param checks the geometry and that the weight count
 * divides into whole input channels, and load_model reads the weights and bias. create_pipeline
 * asks convolution_plan which helpers to build: the reference implementation alone, or the direct
 * one plus an optional Winograd one. upload_model sends the weights through those helpers, and
 * forward computes the padded output size, creates the output and hands off to the helper that
 * convolution_form picks for this input. The calls are expected in the order load_param,
 * load_model, create_pipeline, upload_model, forward.
 */
#include "convolution.h"

#include "gpu.h"
#include "layer/convolution_direct.h"
#include "layer/convolution_form.h"
#include "layer/convolution_reference.h"
#include "layer/convolution_winograd.h"
#include "layer/vulkan_util.h"
#include "layer/weight_bias.h"

namespace ncnn {

// The helpers start null, so the destructor and destroy_pipeline can delete them without checks.
Convolution::Convolution()
{
    one_blob_only = true;
    support_vulkan = true;
    num_output = 0;
    kernel_w = kernel_h = 0;
    dilation_w = dilation_h = 1;
    stride_w = stride_h = 1;
    pad_left = pad_right = pad_top = pad_bottom = 0;
    pad_value = 0.f;
    bias_term = 0;
    weight_data_size = 0;
    int8_scale_term = 0;
    activation_type = 0;
    dynamic_weight = 0;
    direct = 0;
    reference = 0;
    winograd = 0;
}

Convolution::~Convolution()
{
    delete direct;
    delete reference;
    delete winograd;
}

int Convolution::load_param(const ParamDict& pd)
{
    num_output = pd.get(0, 0);
    kernel_w = pd.get(1, 0);
    // Missing h values default to the w ones. pad_right and pad_top default to pad_left, and
    // pad_bottom to pad_top, so a single pad of 1 pads all four sides.
    kernel_h = pd.get(11, kernel_w);
    dilation_w = pd.get(2, 1);
    dilation_h = pd.get(12, dilation_w);
    stride_w = pd.get(3, 1);
    stride_h = pd.get(13, stride_w);
    pad_left = pd.get(4, 0);
    pad_right = pd.get(15, pad_left);
    pad_top = pd.get(14, pad_left);
    pad_bottom = pd.get(16, pad_top);
    pad_value = pd.get(18, 0.f);
    bias_term = pd.get(5, 0);
    weight_data_size = pd.get(6, 0);
    int8_scale_term = pd.get(8, 0);
    activation_type = pd.get(9, 0);
    activation_params = pd.get(10, Mat());
    dynamic_weight = pd.get(19, 0);

    if (num_output <= 0 || kernel_w <= 0 || kernel_h <= 0 || dilation_w <= 0 || dilation_h <= 0 || stride_w <= 0 || stride_h <= 0)
    {
        NCNN_LOGE("Convolution invalid num_output %d kernel %d x %d dilation %d x %d stride %d x %d",
                  num_output, kernel_w, kernel_h, dilation_w, dilation_h, stride_w, stride_h);
        return -1;
    }
    // each factor is at most INT_MAX, so the products stay far below the long long range
    const long long kernel_area = (long long)kernel_w * kernel_h;
    // A kernel area above INT_MAX yields 0, which the next check refuses.
    const long long per_input = kernel_area > 0x7fffffff ? 0 : num_output * kernel_area;
    // The weights must be a positive whole multiple of num_output times the kernel area, and the
    // quotient is the input channel count. Example: 16 outputs with a 3x3 kernel and 1152 weights
    // gives 8 input channels.
    if (weight_data_size <= 0 || per_input <= 0 || per_input > weight_data_size || weight_data_size % per_input != 0)
    {
        NCNN_LOGE("Convolution weight_data_size %d does not fit num_output %d and kernel %d x %d", weight_data_size, num_output, kernel_w, kernel_h);
        return -1;
    }
    if (int8_scale_term != 0 || dynamic_weight != 0)
    {
        NCNN_LOGE("Convolution int8 and dynamic weights are not supported");
        return -1;
    }
    // 0 to 6 are the types that the shared activation GLSL handles.
    if (activation_type < 0 || activation_type > 6)
    {
        NCNN_LOGE("Convolution activation_type %d not supported", activation_type);
        return -1;
    }
    return 0;
}

int Convolution::load_model(const ModelBin& mb)
{
    return load_weight_bias(mb, weight_data_size, bias_term, num_output, weight_data, bias_data);
}

int Convolution::create_pipeline(const Option& opt)
{
    if (!vkdev)
        return 0;
    // Drops any helpers from an earlier call so that rebuilding doesn't leak them.
    destroy_pipeline(opt);
    const ConvolutionPlan plan = convolution_plan(vkdev->info, *this, opt);
    if (plan.chunk_channels == 0)
    {
        NCNN_LOGE("Convolution %s: kernel %d x %d at stride %d x %d, dilation %d x %d: one input channel is more than a shader invocation may loop over",
                  name.c_str(), kernel_w, kernel_h, stride_w, stride_h, dilation_w, dilation_h);
        return -1;
    }
    // A reference plan builds only the reference helper. Otherwise Winograd is built only after
    // the direct helper succeeds.
    if (plan.direct == CONVOLUTION_REFERENCE)
    {
        reference = new ConvolutionReference(*this, plan);
        return reference->create_pipeline(opt);
    }
    direct = new ConvolutionDirect(*this, plan);
    int ret = direct->create_pipeline(opt);
    if (ret == 0 && plan.winograd != CONVOLUTION_NONE)
    {
        winograd = new ConvolutionWinograd(*this, plan);
        ret = winograd->create_pipeline(opt);
    }
    return ret;
}

int Convolution::upload_model(VkTransfer& cmd, const Option& opt)
{
    // Fails unless create_pipeline produced a helper.
    if (!direct && !reference)
        return -1;
    int ret = reference ? reference->upload_model(cmd, opt) : direct->upload_model(cmd, opt);
    if (ret == 0 && winograd)
        ret = winograd->upload_model(cmd, opt);
    // The CPU copies are released in light mode only after every upload succeeded.
    if (ret == 0 && opt.lightmode)
    {
        weight_data.release();
        bias_data.release();
    }
    return ret;
}

int Convolution::destroy_pipeline(const Option& /*opt*/)
{
    delete direct;
    direct = 0;
    delete reference;
    reference = 0;
    delete winograd;
    winograd = 0;
    return 0;
}

// Positive explicit pads are used as given, with negative ones counted as 0. Otherwise all four at
// -233 pads like SAME with the extra on the right and bottom, all four at -234 puts the extra on
// the left and top, and any other mix pads nothing.
void convolution_pads(int w, int h, int kernel_w, int kernel_h, int dilation_w, int dilation_h, int stride_w, int stride_h,
                      int pad_left, int pad_right, int pad_top, int pad_bottom, int* pads)
{
    pads[0] = pads[1] = pads[2] = pads[3] = 0;
    if (pad_left > 0 || pad_right > 0 || pad_top > 0 || pad_bottom > 0)
    {
        pads[0] = pad_left > 0 ? pad_left : 0;
        pads[1] = pad_right > 0 ? pad_right : 0;
        pads[2] = pad_top > 0 ? pad_top : 0;
        pads[3] = pad_bottom > 0 ? pad_bottom : 0;
        return;
    }
    const bool same_upper = pad_left == -233 && pad_right == -233 && pad_top == -233 && pad_bottom == -233;
    const bool same_lower = pad_left == -234 && pad_right == -234 && pad_top == -234 && pad_bottom == -234;
    if (!same_upper && !same_lower)
        return;

    const long long kext_w = (long long)dilation_w * (kernel_w - 1) + 1;
    const long long kext_h = (long long)dilation_h * (kernel_h - 1) + 1;
    // Total pad is the dilated kernel extent plus the start of the last window minus the input
    // size. Example: w=6, k=3, stride 2 gives 3 + 4 - 6 = 1, which is split 0 and 1 for -233 or 1
    // and 0 for -234.
    const long long wpad = kext_w + (w - 1) / stride_w * stride_w - w;
    const long long hpad = kext_h + (h - 1) / stride_h * stride_h - h;
    // Nothing to pad, or a pad that would overflow int, leaves the pads at zero.
    if ((wpad <= 0 && hpad <= 0) || wpad > 0x7fffffff || hpad > 0x7fffffff)
        return;
    const int wp = wpad > 0 ? (int)wpad : 0;
    const int hp = hpad > 0 ? (int)hpad : 0;
    if (same_upper)
    {
        pads[0] = wp / 2;
        pads[1] = wp - wp / 2;
        pads[2] = hp / 2;
        pads[3] = hp - hp / 2;
    }
    else
    {
        pads[0] = wp - wp / 2;
        pads[1] = wp / 2;
        pads[2] = hp - hp / 2;
        pads[3] = hp / 2;
    }
}

int Convolution::geometry(int w, int h, ConvolutionGeometry& g) const
{
    g.w = w;
    g.h = h;
    convolution_pads(w, h, kernel_w, kernel_h, dilation_w, dilation_h, stride_w, stride_h, pad_left, pad_right, pad_top, pad_bottom, g.pads);
    const long long kext_w = (long long)dilation_w * (kernel_w - 1) + 1;
    const long long kext_h = (long long)dilation_h * (kernel_h - 1) + 1;
    const long long wpadded = (long long)w + g.pads[0] + g.pads[1];
    const long long hpadded = (long long)h + g.pads[2] + g.pads[3];
    // Refuses inputs that are smaller than the dilated kernel even after padding.
    if (wpadded < kext_w || hpadded < kext_h || wpadded > 0x7fffffff || hpadded > 0x7fffffff)
    {
        NCNN_LOGE("Convolution %s: input %d x %d does not fit the kernel and pads", name.c_str(), w, h);
        return -1;
    }
    // Example: w=5 padded to 7 with a kernel extent of 3 at stride 2 gives (7 - 3) / 2 + 1 = 3
    // outputs.
    g.outw = (int)((wpadded - kext_w) / stride_w + 1);
    g.outh = (int)((hpadded - kext_h) / stride_h + 1);
    return 0;
}

int Convolution::forward(const VkMat& bottom_blob, VkMat& top_blob, VkCompute& cmd, const Option& opt) const
{
    if (!direct && !reference)
        return -1;
    if (bottom_blob.dims != 3)
    {
        NCNN_LOGE("Convolution %s needs a 3-D input", name.c_str());
        return -1;
    }
    const int w = bottom_blob.w, h = bottom_blob.h, c = bottom_blob.c;
    // The input's channels must equal the channel count implied by weight_data_size, computed in
    // long long.
    if ((long long)c * num_output * kernel_w * kernel_h != weight_data_size)
    {
        NCNN_LOGE("Convolution %s: %d input channels, weights for %d", name.c_str(), c, convolution_input_channels(*this));
        return -1;
    }
    ConvolutionGeometry g;
    if (geometry(w, h, g) != 0)
        return -1;

    int ret = create_blob(top_blob, 3, g.outw, g.outh, 1, num_output, vkdev, opt, name.c_str());
    if (ret != 0)
        return ret;
    // The form is chosen per input, so it may name an algorithm whose helper was not built under
    // the option given to create_pipeline, and that case falls through to the error.
    const ConvolutionForm form = convolution_form(vkdev->info, *this, ConvolutionInput(bottom_blob), opt);
    if (form.algorithm == CONVOLUTION_REFERENCE && reference)
        return reference->forward(bottom_blob, top_blob, g, cmd, opt);
    if (form.algorithm == CONVOLUTION_DIRECT && direct)
        return direct->forward(bottom_blob, top_blob, g, form, cmd, opt);
    if (form.algorithm == CONVOLUTION_WINOGRAD23 && winograd)
        return winograd->forward(bottom_blob, top_blob, g, form, cmd, opt);
    NCNN_LOGE("Convolution %s: its pipelines were created under another option", name.c_str());
    return -1;
}

// Factory that returns a Convolution with default parameters, before load_param.
Layer* create_layer_convolution()
{
    return new Convolution;
}

} // namespace ncnn
