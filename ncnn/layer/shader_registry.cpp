/*
 * Keeps the compute shader texts of the built-in layers in four tables and presents them to
 * callers as one list: the general table here and three extern convolution tables. Counting,
 * indexing and name lookup each walk the tables in the same fixed order, so an index and a name
 * search agree on which entry comes first.
 */
#include "layer/shader_registry.h"

#include <string.h>

namespace ncnn {

// defined beside the layers that use them
extern const char binaryop_comp[];
extern const char binaryop_scalar_comp[];
extern const char binaryop_vec4_comp[];
extern const char binaryop_vec4_texel_comp[];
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

// the convolution shaders' variants, in tables beside their layers
extern const LayerShader convolution_direct_shaders[];
extern const int convolution_direct_shader_count;
extern const LayerShader convolution_reference_shaders[];
extern const int convolution_reference_shader_count;
extern const LayerShader convolution_winograd_shaders[];
extern const int convolution_winograd_shader_count;

namespace {

const LayerShader shaders[] = {
    {"binaryop", binaryop_comp},
    {"binaryop_scalar", binaryop_scalar_comp},
    {"binaryop_vec4", binaryop_vec4_comp},
    {"binaryop_vec4_texel", binaryop_vec4_texel_comp},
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

const int shader_count = (int)(sizeof(shaders) / sizeof(shaders[0]));

// The tables in order, with their sizes.
struct ShaderTable
{
    // The count is held by address, because copying an extern count's value here would need
    // dynamic initialization, whose order across files is unspecified.
    const LayerShader* shaders;
    const int* count;
};

const ShaderTable tables[] = {
    {shaders, &shader_count},
    {convolution_direct_shaders, &convolution_direct_shader_count},
    {convolution_reference_shaders, &convolution_reference_shader_count},
    {convolution_winograd_shaders, &convolution_winograd_shader_count},
};

} // namespace

int layer_shader_count()
{
    int count = 0;
    for (const ShaderTable& t : tables)
        count += *t.count;
    return count;
}

// Example: the first table has 18 entries, so index 20 becomes 2 and returns the third entry of
// convolution_direct_shaders when that table has more than two.
const LayerShader& layer_shader(int index)
{
    for (const ShaderTable& t : tables)
    {
        if (index < *t.count)
            return t.shaders[index];
        index -= *t.count;
    }
    // An index at or past the total falls back to the first entry rather than failing.
    return shaders[0];
}

const char* layer_shader_text(const char* name)
{
    for (const ShaderTable& t : tables)
    {
        for (int i = 0; i < *t.count; i++)
        {
            // The first match wins, so a name repeated in a later table is never returned.
            if (strcmp(t.shaders[i].name, name) == 0)
                return t.shaders[i].text;
        }
    }
    return 0;
}

} // namespace ncnn
