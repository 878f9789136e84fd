#ifndef NCNN_LAYER_CONVOLUTION_FORM_H
#define NCNN_LAYER_CONVOLUTION_FORM_H

// How a Convolution layer runs, chosen here and nowhere else: from the
// device's facts, the layer's shape, the shapes of the tensors it reads and
// the option.

#include <stddef.h>

namespace ncnn {

class Convolution;
class GpuInfo;
class Option;
class VkMat;

enum ConvolutionAlgorithm
{
    CONVOLUTION_NONE = 0,
    // the storage-buffer shader kept as the reference of tests and benchmarks
    CONVOLUTION_REFERENCE,
    CONVOLUTION_DIRECT,
    // minimal filtering F(2x2, 3x3)
    CONVOLUTION_WINOGRAD23
};

// How a shader reads a tensor: through a uniform texel buffer or a storage buffer.
enum ConvolutionRead
{
    CONVOLUTION_READ_TEXEL = 0,
    CONVOLUTION_READ_STORAGE
};

// What a layer prepares at pipeline creation, whatever its input.
struct ConvolutionPlan
{
    // CONVOLUTION_DIRECT or CONVOLUTION_REFERENCE
    ConvolutionAlgorithm direct;
    // CONVOLUTION_WINOGRAD23, or CONVOLUTION_NONE when the shape or the option rules it out
    ConvolutionAlgorithm winograd;
    // how each algorithm reads its weights and biases, as uploaded
    ConvolutionRead direct_weights;
    ConvolutionRead winograd_weights;
    // lanes of a subgroup that share weight fetches by shuffles, 0 for none
    int subgroup;
    // output channels packed together in the direct weight layout
    int pack;
    // the direct blockings (output channels x pixels of a row an invocation computes)
    int blocking_count;
    int out_blocks[2];
    int pixel_blocks[2];
    // output channels (a multiple of 4) and tiles a Winograd product invocation computes
    int winograd_out_block;
    int winograd_tile_block;
    // input channels one dispatch of the direct (or reference) algorithm sums,
    // all of them where they fit; 0 where not even one channel fits, and the
    // layer cannot run
    int chunk_channels;
};

// The form for one input.
struct ConvolutionForm
{
    ConvolutionAlgorithm algorithm;
    // the input (direct: as copied with its padding, band by band, or in place)
    ConvolutionRead input;
    // direct: the input is copied with its padding into a workspace band by band
    bool input_copied;
    ConvolutionRead weights;
    // Winograd: the transformed tiles and their products
    ConvolutionRead workspace;
    int subgroup;
    // output channels an invocation computes, and neighbouring pixels of a row
    // (direct) or tiles (Winograd)
    int out_block;
    int pixel_block;
    // input channels one dispatch sums: the channels are summed chunk by chunk
    // where they are more
    int chunk_channels;
};

// An input as the choice sees it.
struct ConvolutionInput
{
    // w x h x c laid out as the blob allocator lays it out
    ConvolutionInput(int w, int h, int c);
    explicit ConvolutionInput(const VkMat& m);

    int w, h, c;
    size_t cstep;
    // bytes from the start of its buffer
    size_t offset;
};

// The input channels the layer's weights are for.
int convolution_input_channels(const Convolution& layer);

ConvolutionPlan convolution_plan(const GpuInfo& info, const Convolution& layer, const Option& opt);

// The form for an input that fits the layer (Convolution::geometry).
ConvolutionForm convolution_form(const GpuInfo& info, const Convolution& layer, const ConvolutionInput& input, const Option& opt);

// Bytes a binding of 16-byte elements read in that form may span on the device.
size_t convolution_binding_limit(const GpuInfo& info, ConvolutionRead read);

} // namespace ncnn

#endif // NCNN_LAYER_CONVOLUTION_FORM_H
