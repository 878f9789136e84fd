#ifndef NCNN_LAYER_VULKAN_UTIL_H
#define NCNN_LAYER_VULKAN_UTIL_H

#include "command.h"
#include "layer/layer_form.h"
#include "mat.h"
#include "pipeline.h"

#include <vector>

// GLSL helpers of the element-wise shaders: the flat invocation index of a
// dispatch made with flat_extent() (INT_MAX beyond a row), and the (x, y, z, q) of flat element i of a
// w x h x d x c tensor.
#define NCNN_FLAT_INDEX_GLSL \
    "int flat_index()\n" \
    "{\n" \
    "    if (gl_GlobalInvocationID.x >= 65536u)\n" \
    "        return 0x7fffffff;\n" \
    "    return int(gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * 65536u);\n" \
    "}\n" \
    "ivec4 unflatten(int i, int w, int h, int d)\n" \
    "{\n" \
    "    int r = i % (w * h * d);\n" \
    "    return ivec4(r % w, (r / w) % h, r / (w * h), i / (w * h * d));\n" \
    "}\n"

// GLSL: float NAME_at(int i), element i of binding BINDING: fetched through a
// uniform texel buffer (one gather on lavapipe) when TEXEL_READ is defined, else
// read from a storage buffer.
#define NCNN_READ_BLOB_GLSL(binding, name) \
    "#ifdef TEXEL_READ\n" \
    "layout (binding = " #binding ") uniform samplerBuffer " name "_blob;\n" \
    "float " name "_at(int i) { return texelFetch(" name "_blob, i).r; }\n" \
    "#else\n" \
    "layout (binding = " #binding ") readonly buffer " name "_blob { float " name "_data[]; };\n" \
    "float " name "_at(int i) { return " name "_data[i]; }\n" \
    "#endif\n"

// GLSL: vec4 NAME_at(int i), vec4 element i of binding BINDING, read as
// NCNN_READ_BLOB_GLSL reads floats.
#define NCNN_READ_VEC4_BLOB_GLSL(binding, name) \
    "#ifdef TEXEL_READ\n" \
    "layout (binding = " #binding ") uniform samplerBuffer " name "_blob;\n" \
    "vec4 " name "_at(int i) { return texelFetch(" name "_blob, i); }\n" \
    "#else\n" \
    "layout (binding = " #binding ") readonly buffer " name "_blob { vec4 " name "_data[]; };\n" \
    "vec4 " name "_at(int i) { return " name "_data[i]; }\n" \
    "#endif\n"

// GLSL main() of the vec4 forms, for outputs of up to 3 dims whose channels are
// whole vec4s, in rows of at least 16: invocation (x, y) writes elements 16x to
// 16x + 15 of output channel y's plane as four vec4s, crossing one row end at
// most; a work group shares one channel. Past the plane, in the channel's
// alignment tail, it repeats the last row. On lavapipe a vec4 store costs about
// what a float store does, and the index arithmetic is mostly paid once per 16
// elements or per row. The shader declares vec4 top_data[], the push constants
// p.outw, p.outh and p.outcstep, a struct Row of what its elements share along
// a row, Row row_of(int q, int y), and float element(Row r, int x).
#define NCNN_VEC4_ROWS_MAIN_GLSL \
    "void main()\n" \
    "{\n" \
    "    int outcstep4 = p.outcstep / 4;\n" \
    "    int i4 = int(gl_GlobalInvocationID.x) * 4;\n" \
    "    int q = int(gl_GlobalInvocationID.y);\n" \
    "    if (i4 >= outcstep4)\n" \
    "        return;\n" \
    "    int y = i4 * 4 / p.outw;\n" \
    "    int x = i4 * 4 - y * p.outw;\n" \
    "    Row r0 = row_of(q, min(y, p.outh - 1));\n" \
    "    Row r1 = row_of(q, min(y + 1, p.outh - 1));\n" \
    "    for (int j = 0; j < 4; j++)\n" \
    "    {\n" \
    "        vec4 o;\n" \
    "        for (int k = 0; k < 4; k++)\n" \
    "        {\n" \
    "            bool next = x >= p.outw;\n" \
    "            o[k] = element(next ? r1 : r0, next ? x - p.outw : x);\n" \
    "            x++;\n" \
    "        }\n" \
    "        if (i4 + j < outcstep4)\n" \
    "            top_data[q * outcstep4 + i4 + j] = o;\n" \
    "    }\n" \
    "}\n"

namespace ncnn {

class Option;
class VulkanDevice;

// The SPIR-V of the registered shader compiled for opt on vkdev, compiled once
// per process for each set of the options that compilation reads.
// Returns 0, or -1 (with a message).
int layer_shader_spirv(const VulkanDevice* vkdev, const char* shader_name, const Option& opt, std::vector<uint32_t>& spirv);

// A pipeline of the registered shader (layer_shader_spirv) with the given
// specialization values and local size. Returns null (with a message) on
// failure.
Pipeline* create_layer_pipeline(const VulkanDevice* vkdev, const char* shader_name, const Option& opt,
                                const std::vector<vk_specialization_type>& specializations,
                                int local_x, int local_y, int local_z);

// True when a float32 tensor of that many elements fits in one storage buffer
// binding of the device; otherwise logs and returns false.
bool fits_storage_buffer(const VulkanDevice* vkdev, size_t elements, const char* who);

// True when the device reads fp32 uniform texel buffers and m, of fp32
// elempack-1 elements, can be bound as one: at an offset the device accepts and
// within its element limit.
bool texel_readable(const VulkanDevice* vkdev, const VkMat& m);

// m, of fp32 elempack-1 elements, seen as vec4 texels (an RGBA texel binding),
// and whether the device can read it so: as texel_readable, and with a whole
// number of vec4s.
VkMat vec4_texels(const VkMat& m);
bool vec4_texels_readable(const VulkanDevice* vkdev, const VkMat& m);

// The vec4 pipelines of the registered shader NAME, which reads through
// storage buffers, and NAME_texel, which reads through uniform texel buffers
// (made on devices that have them). Either is left null when it cannot be
// made; the layer then takes another form.
void create_vec4_pipelines(const VulkanDevice* vkdev, const char* name, const Option& opt,
                           const std::vector<vk_specialization_type>& specializations, Pipeline*& storage, Pipeline*& texel);

// The form of a layer whose vec4 forms are NCNN_VEC4_ROWS_MAIN_GLSL, for an
// output of that rank, row width, channel step and channel count read from
// bottom: the texel form where the device can view bottom as a texel buffer,
// else the storage form, each where the output suits the vec4 forms and its
// pipeline exists; else the general form.
LayerForm vec4_rows_form(const VulkanDevice* vkdev, int dims, int outw, int outcstep, int outc, const VkMat& bottom,
                         const Pipeline* storage, const Pipeline* texel);

// Creates an fp32 elempack-1 tensor of dims 1..4 ([w], [w,h], [w,h,c], [w,h,d,c])
// on opt.blob_vkallocator after checking the device's buffer limit.
// Returns 0, or -100 (with a message) when it cannot be made.
int create_blob(VkMat& m, int dims, int w, int h, int d, int c, const VulkanDevice* vkdev, const Option& opt, const char* who);

inline vk_constant_type constant_int(int v)
{
    vk_constant_type t;
    t.i = v;
    return t;
}

inline vk_constant_type constant_float(float v)
{
    vk_constant_type t;
    t.f = v;
    return t;
}

inline vk_specialization_type spec_int(int v)
{
    vk_specialization_type t;
    t.i = v;
    return t;
}

inline vk_specialization_type spec_float(float v)
{
    vk_specialization_type t;
    t.f = v;
    return t;
}

// A dispatch extent of w x h x c invocations.
inline Mat dispatch_extent(int w, int h, int c)
{
    Mat m;
    m.dims = 3;
    m.w = w;
    m.h = h;
    m.d = 1;
    m.c = c;
    return m;
}

// The dispatch extent of a vec4 form: an invocation for every 16 elements of
// a channel, one row of them per channel.
inline Mat vec4_rows_extent(int outcstep, int outc)
{
    return dispatch_extent((outcstep / 4 + 3) / 4, outc, 1);
}

// A dispatch extent covering total invocations in rows of 65536; shaders take
// the flat index x + y * 65536.
inline Mat flat_extent(int total)
{
    return dispatch_extent(total < 65536 ? total : 65536, (total + 65535) / 65536, 1);
}

} // namespace ncnn

#endif // NCNN_LAYER_VULKAN_UTIL_H
