#ifndef NCNN_LAYER_SPLIT_SUM_H
#define NCNN_LAYER_SPLIT_SUM_H

// Sums of many terms an output, split across invocations and passes.
//
// lavapipe ends a shader's loops once an invocation has run 65,535 loop
// iterations. The count is one per invocation, shared by all its loops: two
// loops of 40,000 run 65,535 in all, and nesting does not lift it (only loops
// the compiler unrolls do not count). So an invocation sums at most `span`
// terms: the first pass sums the layer's terms into partial sums, each further
// pass sums those `span` at a time, and the pass that leaves one sum an output
// writes the output.

#include "command.h"
#include "mat.h"

#include <functional>
#include <vector>

// GLSL: the pass's members of the shader's push constants, in the order
// SplitSum::append_constants gives them.
#define NCNN_SPLIT_SUM_PARAMETERS_GLSL \
    "    int from_partials; int terms; int span; int parts;\n"

// GLSL after the push constants (named p): the partial sums read and written
// at bindings IN and OUT, part-major over the count outputs of a dispatch;
// split_range(), the terms [x, y) of this invocation (gl_GlobalInvocationID.z
// is its part); partial_sum(), their sum when the pass reads partial sums; and
// stored_as_partial(), which stores the invocation's sum and returns true
// unless the pass writes the outputs.
#define NCNN_SPLIT_SUM_GLSL(in_binding, out_binding) \
    "layout (binding = " #in_binding ") readonly buffer partials_in_blob { float partials_in[]; };\n" \
    "layout (binding = " #out_binding ") writeonly buffer partials_out_blob { float partials_out[]; };\n" \
    "ivec2 split_range()\n" \
    "{\n" \
    "    int t0 = int(gl_GlobalInvocationID.z) * p.span;\n" \
    "    return ivec2(t0, min(t0 + p.span, p.terms));\n" \
    "}\n" \
    "float partial_sum(int o, int count, ivec2 range)\n" \
    "{\n" \
    "    float sum = 0.0;\n" \
    "    for (int t = range.x; t < range.y; t++)\n" \
    "        sum += partials_in[t * count + o];\n" \
    "    return sum;\n" \
    "}\n" \
    "bool stored_as_partial(int o, int count, float sum)\n" \
    "{\n" \
    "    if (p.parts == 1)\n" \
    "        return false;\n" \
    "    partials_out[int(gl_GlobalInvocationID.z) * count + o] = sum;\n" \
    "    return true;\n" \
    "}\n"

namespace ncnn {

class Option;
class VulkanDevice;

struct SplitSumLimits
{
    SplitSumLimits();

    int span;                   // terms an invocation sums at most
    size_t max_workspace_bytes; // partial sums of a band of outputs
};

// One dispatch: parts invocations an output (its z extent), each summing up to
// span of the terms; they read the layer's terms, or with from_partials the
// partial sums of the pass before.
struct SplitSumPass
{
    int from_partials;
    int terms;
    int parts;
    VkMat partials_in;
    VkMat partials_out;
};

class SplitSum
{
public:
    SplitSum(int terms, const SplitSumLimits& limits, const VulkanDevice* vkdev);

    // Calls record(row0, band_rows, pass) for every pass of every band of
    // output rows, of row_outputs outputs each, whose partial sums fit the
    // workspace budget: one band of all rows when one pass does. Returns 0,
    // or -100 with a message when the partial sums of a row exceed a buffer
    // binding or the workspace cannot be made.
    int record_bands(int rows, int row_outputs, const Option& opt, const char* who,
                     const std::function<void(int row0, int band_rows, const SplitSumPass& pass)>& record);

    // Appends the pass's values of NCNN_SPLIT_SUM_PARAMETERS_GLSL.
    void append_constants(const SplitSumPass& pass, std::vector<vk_constant_type>& constants) const;

private:
    // rows a band, or 0 with a message
    int band_rows(int rows, int row_outputs, const char* who) const;
    // the partial sums of band_outputs outputs; 0, or -100 with a message
    int create_workspace(size_t band_outputs, const Option& opt, const char* who);
    // partial sums an output of the first two passes' outputs (the workspace)
    size_t partials_per_output() const;

    const SplitSumLimits limits;
    const VulkanDevice* vkdev;
    int span;
    std::vector<SplitSumPass> passes; // in order; the last writes the outputs
};

} // namespace ncnn

#endif // NCNN_LAYER_SPLIT_SUM_H
