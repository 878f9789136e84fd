// Any bytes as a .param text: loading returns 0 or -1, never crashes.
#include "datareader.h"
#include "net.h"

#include <stdint.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        // bounded reader straight over the bytes
        ncnn::Net net;
        net.opt.use_vulkan_compute = false;
        const unsigned char* p = data;
        ncnn::DataReaderFromMemory dr(p, size);
        net.load_param(dr);
    }
    {
        // zero-terminated text, as the engine hands it over
        std::string text((const char*)data, size);
        ncnn::Net net;
        net.opt.use_vulkan_compute = false;
        if (net.load_param_mem(text.c_str()) == 0)
        {
            // then the same bytes as weights
            const unsigned char* p = data;
            ncnn::DataReaderFromMemory dr(p, size);
            net.load_model(dr);
        }
    }
    return 0;
}
