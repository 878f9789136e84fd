#include "convolution.h"

#include "layer/activation.h"
#include "layer/vulkan_util.h"
#include "layer/weight_bias.h"

namespace ncnn {

// Each invocation computes out_block output channels (vec4 groups) at
// pixel_block neighbouring pixels of a row. Per input row it loads the span of
// values its taps cover once and slides the kernel over it. The weights, packed
// as [channel block][input channel][ky][kx][out_block], have the same address in
// the whole work group. No invocation leaves early, so none is masked off before
// the loads.
extern const char convolution_comp[] = "#version 450\n"
"layout (constant_id = 0) const int bias_term = 0;\n"
"layout (constant_id = 1) const int activation_type = 0;\n"
"layout (constant_id = 2) const float activation_param_0 = 0;\n"
"layout (constant_id = 3) const float activation_param_1 = 0;\n"
"layout (constant_id = 4) const int kernel_w = 1;\n"
"layout (constant_id = 5) const int kernel_h = 1;\n"
"layout (constant_id = 6) const int dilation_w = 1;\n"
"layout (constant_id = 7) const int dilation_h = 1;\n"
"layout (constant_id = 8) const int stride_w = 1;\n"
"layout (constant_id = 9) const int stride_h = 1;\n"
"layout (constant_id = 10) const int out_block = 4;\n"
"layout (constant_id = 11) const int pixel_block = 4;\n"
"const int groups = out_block / 4;\n"
"const int span = (pixel_block - 1) * stride_w + (kernel_w - 1) * dilation_w + 1;\n"
"layout (local_size_x_id = 233, local_size_y_id = 234, local_size_z_id = 235) in;\n"
"layout (binding = 0) readonly buffer bottom_blob { float bottom_data[]; };\n"
"layout (binding = 1) writeonly buffer top_blob { float top_data[]; };\n"
"layout (binding = 2) readonly buffer weight_blob { vec4 weight_data[]; };\n"
"layout (binding = 3) readonly buffer bias_blob { float bias_data[]; };\n"
"layout (push_constant) uniform parameter\n"
"{\n"
"    int w; int h; int c; int cstep;\n"
"    int outw; int outh; int outc; int outcstep;\n"
"    int pad_left; int pad_top; float pad_value;\n"
"} p;\n"
NCNN_ACTIVATION_GLSL
"void main()\n"
"{\n"
"    int x0 = int(gl_GlobalInvocationID.x) * pixel_block;\n"
"    int gy = int(gl_GlobalInvocationID.y);\n"
"    int ob = int(gl_WorkGroupID.z);\n"
"    vec4 sum[groups * pixel_block];\n"
"    for (int g = 0; g < groups; g++)\n"
"    {\n"
"        vec4 b = vec4(0.0);\n"
"        if (bias_term == 1)\n"
"        {\n"
"            int oc = ob * out_block + g * 4;\n"
"            b = vec4(bias_data[min(oc, p.outc - 1)], bias_data[min(oc + 1, p.outc - 1)], bias_data[min(oc + 2, p.outc - 1)], bias_data[min(oc + 3, p.outc - 1)]);\n"
"        }\n"
"        for (int px = 0; px < pixel_block; px++)\n"
"            sum[g * pixel_block + px] = b;\n"
"    }\n"
"    int ix0 = x0 * stride_w - p.pad_left;\n"
"    int iy0 = gy * stride_h - p.pad_top;\n"
"    int wi = ob * p.c * kernel_h * kernel_w * groups;\n"
"    for (int q = 0; q < p.c; q++)\n"
"    {\n"
"        for (int ky = 0; ky < kernel_h; ky++)\n"
"        {\n"
"            int y = iy0 + ky * dilation_h;\n"
"            bool row_in = y >= 0 && y < p.h;\n"
"            int row = q * p.cstep + y * p.w;\n"
"            float v[span];\n"
"            for (int s = 0; s < span; s++)\n"
"            {\n"
"                int x = ix0 + s;\n"
"                v[s] = row_in && x >= 0 && x < p.w ? bottom_data[row + x] : p.pad_value;\n"
"            }\n"
"            for (int kx = 0; kx < kernel_w; kx++)\n"
"            {\n"
"                for (int g = 0; g < groups; g++)\n"
"                {\n"
"                    vec4 k = weight_data[wi + g];\n"
"                    for (int px = 0; px < pixel_block; px++)\n"
"                        sum[g * pixel_block + px] += v[px * stride_w + kx * dilation_w] * k;\n"
"                }\n"
"                wi += groups;\n"
"            }\n"
"        }\n"
"    }\n"
"    for (int g = 0; g < groups; g++)\n"
"    {\n"
"        for (int i = 0; i < 4; i++)\n"
"        {\n"
"            int oc = ob * out_block + g * 4 + i;\n"
"            if (oc >= p.outc)\n"
"                break;\n"
"            for (int px = 0; px < pixel_block; px++)\n"
"            {\n"
"                if (x0 + px < p.outw && gy < p.outh)\n"
"                    top_data[oc * p.outcstep + gy * p.outw + x0 + px] = activation(sum[g * pixel_block + px][i]);\n"
"            }\n"
"        }\n"
"    }\n"
"}\n";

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
    // lavapipe: 4 x 8 keeps the 32 sums in registers; every input value serves
    // 4 products and every weight load 8
    out_block = 4;
    pixel_block = 8;
    pipeline_convolution = 0;
}

int Convolution::load_param(const ParamDict& pd)
{
    num_output = pd.get(0, 0);
    kernel_w = pd.get(1, 0);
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
    const long long per_input = kernel_area > 0x7fffffff ? 0 : num_output * kernel_area;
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

int Convolution::upload_model(VkTransfer& cmd, const Option& opt)
{
    // [channel block][input channel][ky][kx][out_block], zeros past num_output
    const int maxk = kernel_w * kernel_h;
    const int inch = weight_data_size / (num_output * maxk);
    const int blocks = (num_output + out_block - 1) / out_block;
    Mat packed(blocks * inch * maxk * out_block);
    if (packed.empty())
        return -100;
    const float* w = weight_data;
    float* dst = packed;
    for (int b = 0; b < blocks; b++)
        for (int q = 0; q < inch; q++)
            for (int k = 0; k < maxk; k++)
                for (int i = 0; i < out_block; i++)
                {
                    int oc = b * out_block + i;
                    *dst++ = oc < num_output ? w[((size_t)oc * inch + q) * maxk + k] : 0.f;
                }
    weight_data = packed;
    return upload_weight_bias(cmd, opt, weight_data, bias_data, weight_data_gpu, bias_data_gpu);
}

int Convolution::create_pipeline(const Option& opt)
{
    if (!vkdev)
        return 0;
    float p0, p1;
    activation_params_of(activation_type, activation_params, &p0, &p1);
    std::vector<vk_specialization_type> specs = {
        spec_int(bias_term ? 1 : 0), spec_int(activation_type), spec_float(p0), spec_float(p1),
        spec_int(kernel_w), spec_int(kernel_h), spec_int(dilation_w), spec_int(dilation_h), spec_int(stride_w), spec_int(stride_h),
        spec_int(out_block), spec_int(pixel_block),
    };
    pipeline_convolution = create_layer_pipeline(vkdev, "convolution", opt, specs, 8, 8, 1);
    return pipeline_convolution ? 0 : -1;
}

int Convolution::destroy_pipeline(const Option& /*opt*/)
{
    delete pipeline_convolution;
    pipeline_convolution = 0;
    return 0;
}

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
    const long long wpad = kext_w + (w - 1) / stride_w * stride_w - w;
    const long long hpad = kext_h + (h - 1) / stride_h * stride_h - h;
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

int Convolution::forward(const VkMat& bottom_blob, VkMat& top_blob, VkCompute& cmd, const Option& opt) const
{
    if (!pipeline_convolution || weight_data_gpu.empty())
        return -1;
    if (bottom_blob.dims != 3)
    {
        NCNN_LOGE("Convolution %s needs a 3-D input", name.c_str());
        return -1;
    }
    const int w = bottom_blob.w, h = bottom_blob.h, c = bottom_blob.c;
    if ((long long)c * num_output * kernel_w * kernel_h != weight_data_size)
    {
        NCNN_LOGE("Convolution %s: %d input channels, weights for %d", name.c_str(), c, weight_data_size / (num_output * kernel_w * kernel_h));
        return -1;
    }

    int pads[4];
    convolution_pads(w, h, kernel_w, kernel_h, dilation_w, dilation_h, stride_w, stride_h, pad_left, pad_right, pad_top, pad_bottom, pads);
    const long long kext_w = (long long)dilation_w * (kernel_w - 1) + 1;
    const long long kext_h = (long long)dilation_h * (kernel_h - 1) + 1;
    const long long wpadded = (long long)w + pads[0] + pads[1];
    const long long hpadded = (long long)h + pads[2] + pads[3];
    if (wpadded < kext_w || hpadded < kext_h || wpadded > 0x7fffffff || hpadded > 0x7fffffff)
    {
        NCNN_LOGE("Convolution %s: input %d x %d does not fit the kernel and pads", name.c_str(), w, h);
        return -1;
    }
    const int outw = (int)((wpadded - kext_w) / stride_w + 1);
    const int outh = (int)((hpadded - kext_h) / stride_h + 1);

    int ret = create_blob(top_blob, 3, outw, outh, 1, num_output, vkdev, opt, name.c_str());
    if (ret != 0)
        return ret;

    std::vector<vk_constant_type> constants = {
        constant_int(w), constant_int(h), constant_int(c), constant_int((int)bottom_blob.cstep),
        constant_int(outw), constant_int(outh), constant_int(num_output), constant_int((int)top_blob.cstep),
        constant_int(pads[0]), constant_int(pads[2]), constant_float(pad_value),
    };
    std::vector<VkMat> bindings = {bottom_blob, top_blob, weight_data_gpu, bias_data_gpu};
    const int blocks_x = (outw + pixel_block - 1) / pixel_block;
    const int blocks_c = (num_output + out_block - 1) / out_block;
    cmd.record_pipeline(pipeline_convolution, bindings, constants, dispatch_extent(blocks_x, outh, blocks_c));
    return 0;
}

Layer* create_layer_convolution()
{
    return new Convolution;
}

} // namespace ncnn
