#include "testing.h"

#include "allocator.h"
#include "testing_counters.h"

#include <atomic>

namespace ncnn {

static std::atomic<uint64_t> g_submit_count(0);
static std::atomic<int> g_convolution_path(testing::CONVOLUTION_AUTO);

void count_submit()
{
    g_submit_count++;
}

class TestingProbe
{
public:
    static VkBlobAllocator* blob(const VkAllocator* allocator)
    {
        return dynamic_cast<VkBlobAllocator*>(const_cast<VkAllocator*>(allocator));
    }
    static size_t in_use(const VkAllocator* allocator)
    {
        VkBlobAllocator* b = blob(allocator);
        return b ? b->bytes_in_use : 0;
    }
    static size_t peak(const VkAllocator* allocator)
    {
        VkBlobAllocator* b = blob(allocator);
        return b ? b->peak_bytes_in_use : 0;
    }
    static void reset_peak(VkAllocator* allocator)
    {
        VkBlobAllocator* b = blob(allocator);
        if (b)
            b->peak_bytes_in_use = b->bytes_in_use;
    }
};

namespace testing {

uint64_t submit_count()
{
    return g_submit_count.load();
}

size_t blob_bytes_in_use(const VkAllocator* allocator)
{
    return TestingProbe::in_use(allocator);
}

size_t blob_peak_bytes(const VkAllocator* allocator)
{
    return TestingProbe::peak(allocator);
}

void reset_peak_bytes(VkAllocator* allocator)
{
    TestingProbe::reset_peak(allocator);
}

void set_convolution_path(ConvolutionPath path)
{
    g_convolution_path = path;
}

ConvolutionPath convolution_path()
{
    return (ConvolutionPath)g_convolution_path.load();
}

} // namespace testing
} // namespace ncnn
