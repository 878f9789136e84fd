#include "layer/shader_registry.h"

#include <string.h>

namespace ncnn {

// defined beside the layers that use them
extern const char binaryop_comp[];
extern const char binaryop_scalar_comp[];
extern const char binaryop_vec4_comp[];
extern const char binaryop_vec4_texel_comp[];
extern const char convolution_comp[];
extern const char convolution_texel_comp[];
extern const char convolution_texel_subgroup_comp[];
extern const char convolution_winograd_input_comp[];
extern const char convolution_winograd_input_texel_comp[];
extern const char convolution_winograd_output_comp[];
extern const char convolution_winograd_output_texel_comp[];
extern const char convolution_winograd_product_comp[];
extern const char convolution_winograd_product_texel_comp[];
extern const char convolution_winograd_product_texel_shuffle_comp[];
extern const char gemm_comp[];
extern const char innerproduct_comp[];
extern const char interp_comp[];
extern const char interp_vec4_comp[];
extern const char interp_vec4_texel_comp[];
extern const char padding_comp[];
extern const char padding_vec4_comp[];
extern const char padding_vec4_texel_comp[];
extern const char permute_comp[];
extern const char pooling_comp[];
extern const char pooling_vec4_comp[];
extern const char pooling_vec4_texel_comp[];
extern const char pooling_workgroup_comp[];
extern const char reshape_comp[];

namespace {

const LayerShader shaders[] = {
    {"binaryop", binaryop_comp},
    {"binaryop_scalar", binaryop_scalar_comp},
    {"binaryop_vec4", binaryop_vec4_comp},
    {"binaryop_vec4_texel", binaryop_vec4_texel_comp},
    {"convolution", convolution_comp},
    {"convolution_texel", convolution_texel_comp},
    {"convolution_texel_subgroup", convolution_texel_subgroup_comp},
    {"convolution_winograd_input", convolution_winograd_input_comp},
    {"convolution_winograd_input_texel", convolution_winograd_input_texel_comp},
    {"convolution_winograd_output", convolution_winograd_output_comp},
    {"convolution_winograd_output_texel", convolution_winograd_output_texel_comp},
    {"convolution_winograd_product", convolution_winograd_product_comp},
    {"convolution_winograd_product_texel", convolution_winograd_product_texel_comp},
    {"convolution_winograd_product_texel_shuffle", convolution_winograd_product_texel_shuffle_comp},
    {"gemm", gemm_comp},
    {"innerproduct", innerproduct_comp},
    {"interp", interp_comp},
    {"interp_vec4", interp_vec4_comp},
    {"interp_vec4_texel", interp_vec4_texel_comp},
    {"padding", padding_comp},
    {"padding_vec4", padding_vec4_comp},
    {"padding_vec4_texel", padding_vec4_texel_comp},
    {"permute", permute_comp},
    {"pooling", pooling_comp},
    {"pooling_vec4", pooling_vec4_comp},
    {"pooling_vec4_texel", pooling_vec4_texel_comp},
    {"pooling_workgroup", pooling_workgroup_comp},
    {"reshape", reshape_comp},
};

} // namespace

int layer_shader_count()
{
    return (int)(sizeof(shaders) / sizeof(shaders[0]));
}

const LayerShader& layer_shader(int index)
{
    return shaders[index];
}

const char* layer_shader_text(const char* name)
{
    for (const LayerShader& s : shaders)
    {
        if (strcmp(s.name, name) == 0)
            return s.text;
    }
    return 0;
}

} // namespace ncnn
