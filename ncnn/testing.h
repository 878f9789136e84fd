#ifndef NCNN_TESTING_H
#define NCNN_TESTING_H

// Test support, not ncnn API: counters that tests use to check how the
// runtime was driven.

#include <stddef.h>
#include <stdint.h>

namespace ncnn {

class VkAllocator;

namespace testing {

// submit_and_wait() calls in this process (VkCompute and VkTransfer)
uint64_t submit_count();

// Bytes handed out by a VkBlobAllocator and not yet freed, and the highest
// such figure since creation or the last reset_peak_bytes. 0 for other
// allocators.
size_t blob_bytes_in_use(const VkAllocator* allocator);
size_t blob_peak_bytes(const VkAllocator* allocator);
void reset_peak_bytes(VkAllocator* allocator);

// The convolution shaders that layers created from now on use: the tuned choice
// per layer shape, or the baseline storage-buffer shader kept for comparison in
// benchmarks. A layer reads it once, when its pipeline is created.
enum ConvolutionPath
{
    CONVOLUTION_AUTO = 0,
    CONVOLUTION_BASELINE = 1,
    // the tuned choice as on a device without subgroup shuffles
    CONVOLUTION_AUTO_NO_SUBGROUP = 2
};
void set_convolution_path(ConvolutionPath path);
ConvolutionPath convolution_path();

} // namespace testing
} // namespace ncnn

#endif // NCNN_TESTING_H
