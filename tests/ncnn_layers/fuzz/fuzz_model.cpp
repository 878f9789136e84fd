// Any bytes as the .bin of nets with every weight-bearing layer: loading
// returns 0 or -1, never reads beyond the data.
#include "datareader.h"
#include "net.h"

#include <stdint.h>

// Each text declares layers that read weights; the first input byte picks one modulo four, so a
// byte of 5 picks index 1.
static const char* const params[] = {
    "7767517\n3 3\n"
    "Input in 0 1 in\n"
    "Convolution conv 1 1 in a 0=2 1=3 5=1 6=36\n"
    "InnerProduct fc 1 1 a b 0=3 1=1 2=12\n",

    "7767517\n4 4\n"
    "MemoryData m1 0 1 m1 0=3\n"
    "MemoryData m2 0 1 m2 0=2 1=3 21=0\n"
    "MemoryData m3 0 1 m3 0=1 1=2 2=3\n"
    "MemoryData m4 0 1 m4 0=1 1=1 11=2 2=2 21=0\n",

    "7767517\n2 2\n"
    "Input in 0 1 in\n"
    "Padding pad 1 1 in out 0=1 6=5\n",

    "7767517\n3 3\n"
    "Input in 0 1 in\n"
    "Gemm g1 1 1 in a 4=1 6=1 7=2 9=3 10=3 8=4\n"
    "Gemm g2 1 1 a b 5=1 6=1 8=5 9=4 10=1 7=2 3=1\n",
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const char* param = params[data[0] % (sizeof(params) / sizeof(params[0]))];
    ncnn::Net net;
    net.opt.use_vulkan_compute = false;
    // The texts are fixed, so a parse failure is a fault of the harness, not of the input, and
    // traps.
    if (net.load_param_mem(param) != 0)
        __builtin_trap();
    const unsigned char* p = data + 1;
    // The bytes after the selector are the whole weight file; load_model's result is ignored.
    ncnn::DataReaderFromMemory dr(p, size - 1);
    net.load_model(dr);
    return 0;
}
