#ifndef TESTS_NCNN_LAYERS_CONVOLUTION_SUPPORT_H
#define TESTS_NCNN_LAYERS_CONVOLUTION_SUPPORT_H

// What the convolution tests share: cases and their layer parameters, a plain
// CPU convolution, the table of simulated devices and a scope that points a
// layer fixture at one of them.

#include "layer_fixture.h"
#include "testing.h"

#include <string>
#include <vector>

struct ConvCase
{
    int w, h, c, outc;
    int kernel, stride, dilation;
    int pad; // -233 / -234 same, otherwise all four pads
    float pad_value;
    int bias;
    int activation; // 0 none, 1 relu, 2 leaky 0.2
};

// Reference: pads per the 'same' rules, then the plain six-fold loop in double.
inline Tensor conv_ref(const Tensor& in, const std::vector<float>& weight, const std::vector<float>& bias, const ConvCase& k)
{
    const int kext = k.dilation * (k.kernel - 1) + 1;
    int pl = 0, pr = 0, pt = 0, pb = 0;
    if (k.pad > 0)
    {
        pl = pr = pt = pb = k.pad;
    }
    else if (k.pad == -233 || k.pad == -234)
    {
        int wpad = kext + (in.w - 1) / k.stride * k.stride - in.w;
        int hpad = kext + (in.h - 1) / k.stride * k.stride - in.h;
        if (wpad > 0 || hpad > 0)
        {
            int small_w = wpad / 2, small_h = hpad / 2;
            pl = k.pad == -233 ? small_w : wpad - small_w;
            pr = wpad - pl;
            pt = k.pad == -233 ? small_h : hpad - small_h;
            pb = hpad - pt;
        }
    }
    const int outw = (in.w + pl + pr - kext) / k.stride + 1;
    const int outh = (in.h + pt + pb - kext) / k.stride + 1;
    Tensor out = t3(outw, outh, k.outc);
    for (int oc = 0; oc < k.outc; oc++)
        for (int y = 0; y < outh; y++)
            for (int x = 0; x < outw; x++)
            {
                double sum = k.bias ? bias[oc] : 0.0;
                for (int ic = 0; ic < in.c; ic++)
                    for (int ky = 0; ky < k.kernel; ky++)
                    {
                        const int iy = y * k.stride + ky * k.dilation - pt;
                        const float* wrow = &weight[((oc * in.c + ic) * k.kernel + ky) * k.kernel];
                        for (int kx = 0; kx < k.kernel; kx++)
                        {
                            const int ix = x * k.stride + kx * k.dilation - pl;
                            const float v = (ix >= 0 && ix < in.w && iy >= 0 && iy < in.h) ? in.at(ix, iy, 0, ic) : k.pad_value;
                            sum += v * wrow[kx];
                        }
                    }
                float r = (float)sum;
                if (k.activation == 1)
                    r = r > 0 ? r : 0;
                if (k.activation == 2)
                    r = r > 0 ? r : r * 0.2f;
                out.at(x, y, 0, oc) = r;
            }
    return out;
}

inline ncnn::ParamDict conv_params(const ConvCase& k)
{
    ncnn::ParamDict pd;
    pd.set(0, k.outc);
    pd.set(1, k.kernel);
    pd.set(2, k.dilation);
    pd.set(3, k.stride);
    pd.set(4, k.pad);
    pd.set(18, k.pad_value);
    pd.set(5, k.bias);
    pd.set(6, k.outc * k.c * k.kernel * k.kernel);
    pd.set(9, k.activation);
    if (k.activation == 2)
    {
        ncnn::Mat slope(1);
        ((float*)slope.data)[0] = 0.2f;
        pd.set(10, slope);
    }
    return pd;
}

inline std::vector<ncnn::Mat> conv_weights(const ConvCase& k, const ncnn::Mat& weight, const ncnn::Mat& bias)
{
    std::vector<ncnn::Mat> w = {weight};
    if (k.bias)
        w.push_back(bias);
    return w;
}

inline std::string describe(const ConvCase& k, const std::string& where)
{
    return where + ": conv " + std::to_string(k.w) + "x" + std::to_string(k.h) + "x" + std::to_string(k.c) + " -> " + std::to_string(k.outc) + " k" + std::to_string(k.kernel) + " s" + std::to_string(k.stride) + " d" + std::to_string(k.dilation) + " pad " + std::to_string(k.pad);
}

// Devices as the choice of forms sees them: lavapipe as it is, and lavapipe
// reporting the limits or missing features of other devices.
struct DeviceCase
{
    const char* name;
    ncnn::testing::DeviceFactsEdit edit;
};

inline ncnn::testing::DeviceFactsEdit device_edit(uint32_t texel_elements, uint32_t storage_range, bool texel_buffers, bool subgroup_ops)
{
    ncnn::testing::DeviceFactsEdit e;
    e.max_texel_buffer_elements = texel_elements;
    e.max_storage_buffer_range = storage_range;
    e.uniform_texel_buffer = texel_buffers;
    e.subgroup_ops = subgroup_ops;
    return e;
}

const DeviceCase kLavapipe = {"lavapipe", device_edit(0, 0, true, true)};
// a discrete GPU's common limits
const DeviceCase kLargeStorage = {"2^27 texels, 4 GiB storage", device_edit(1u << 27, 0xffffffffu, true, true)};
const DeviceCase kNoTexelBuffers = {"no texel buffers", device_edit(0, 0, false, true)};
const DeviceCase kNoSubgroups = {"no subgroup operations", device_edit(0, 0, true, false)};
// Vulkan's minimum, below some tensors of the networks
const DeviceCase kSmallTexel = {"65536 texels", device_edit(65536, 0, true, true)};

// Points a fixture's device and allocators at a simulated device for its
// lifetime (lavapipe itself where nothing is edited).
class DeviceScope
{
public:
    DeviceScope(GpuAllocators& _fixture, const DeviceCase& device)
        : fixture(_fixture), saved(_fixture), sim(0)
    {
        const ncnn::testing::DeviceFactsEdit& e = device.edit;
        if (!e.max_texel_buffer_elements && !e.max_storage_buffer_range && e.uniform_texel_buffer && e.subgroup_ops)
            return;
        sim = ncnn::testing::create_simulated_device(fixture.vkdev->info.device_index(), e);
        EXPECT_NE(sim, nullptr) << device.name;
        if (sim)
            fixture.acquire_allocators(sim);
    }
    ~DeviceScope()
    {
        if (!sim)
            return;
        fixture.reclaim_allocators();
        delete sim;
        static_cast<GpuAllocators&>(fixture) = saved;
    }

private:
    DeviceScope(const DeviceScope&) = delete;
    DeviceScope& operator=(const DeviceScope&) = delete;

    GpuAllocators& fixture;
    const GpuAllocators saved;
    ncnn::VulkanDevice* sim;
};

#endif // TESTS_NCNN_LAYERS_CONVOLUTION_SUPPORT_H
