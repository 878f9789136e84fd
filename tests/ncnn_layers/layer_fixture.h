#ifndef TESTS_NCNN_LAYERS_LAYER_FIXTURE_H
#define TESTS_NCNN_LAYERS_LAYER_FIXTURE_H

// Runs single layers on the default Vulkan device (lavapipe in CI) and moves
// tensors between the planar test form and ncnn mats.

#include "command.h"
#include "gpu.h"
#include "gpu_fixture.h"
#include "layer.h"
#include "mat.h"
#include "modelbin.h"
#include "option.h"
#include "paramdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

// Dense tensor, w fastest, then h, d, c (the logical order of ncnn's shapes).
struct Tensor
{
    int dims = 0;
    int w = 1, h = 1, d = 1, c = 1;
    std::vector<float> v;

    Tensor() {}
    Tensor(int dims_, int w_, int h_ = 1, int d_ = 1, int c_ = 1)
        : dims(dims_), w(w_), h(h_), d(d_), c(c_), v((size_t)w_ * h_ * d_ * c_)
    {
    }
    float& at(int x, int y = 0, int z = 0, int q = 0)
    {
        return v[(((size_t)q * d + z) * h + y) * w + x];
    }
    float at(int x, int y = 0, int z = 0, int q = 0) const
    {
        return v[(((size_t)q * d + z) * h + y) * w + x];
    }
};

// Calls f(x, y, z, q) for every element, w fastest.
template<typename F>
void for_each_index(const Tensor& t, F f)
{
    for (int q = 0; q < t.c; q++)
        for (int z = 0; z < t.d; z++)
            for (int y = 0; y < t.h; y++)
                for (int x = 0; x < t.w; x++)
                    f(x, y, z, q);
}

inline Tensor t1(int w) { return Tensor(1, w); }
inline Tensor t2(int w, int h) { return Tensor(2, w, h); }
inline Tensor t3(int w, int h, int c) { return Tensor(3, w, h, 1, c); }
inline Tensor t4(int w, int h, int d, int c) { return Tensor(4, w, h, d, c); }

inline Tensor random_tensor(Tensor t, unsigned seed, float lo = -1.f, float hi = 1.f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    for (float& x : t.v)
        x = dist(rng);
    return t;
}

// Whole numbers from lo to hi: sums of their products stay exact in float
// while below 2^24, in any order.
inline Tensor random_integers(Tensor t, unsigned seed, int lo, int hi)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(lo, hi);
    for (float& x : t.v)
        x = (float)dist(rng);
    return t;
}

inline ncnn::Mat to_flat_mat(const Tensor& t)
{
    ncnn::Mat m((int)t.v.size());
    std::copy(t.v.begin(), t.v.end(), (float*)m.data);
    return m;
}

inline ncnn::Mat random_mat(int n, unsigned seed, float lo = -1.f, float hi = 1.f)
{
    return to_flat_mat(random_tensor(t1(n), seed, lo, hi));
}

inline ncnn::Mat to_mat(const Tensor& t)
{
    ncnn::Mat m;
    if (t.dims == 1)
        m.create(t.w);
    else if (t.dims == 2)
        m.create(t.w, t.h);
    else if (t.dims == 3)
        m.create(t.w, t.h, t.c);
    else
        m.create(t.w, t.h, t.d, t.c);
    const size_t plane = (size_t)t.w * t.h * t.d;
    for (int q = 0; q < t.c; q++)
        for (size_t i = 0; i < plane; i++)
            ((float*)m.data)[q * m.cstep + i] = t.v[q * plane + i];
    return m;
}

inline Tensor from_mat(const ncnn::Mat& m)
{
    if (m.empty())
        return Tensor();
    Tensor t(m.dims, m.w, m.dims >= 2 ? m.h : 1, m.dims == 4 ? m.d : 1, m.dims >= 3 ? m.c : 1);
    const size_t plane = (size_t)t.w * t.h * t.d;
    for (int q = 0; q < t.c; q++)
        for (size_t i = 0; i < plane; i++)
            t.v[q * plane + i] = ((const float*)m.data)[q * m.cstep + i];
    return t;
}

// Shapes equal and every element within tol (absolute plus relative).
inline void expect_tensor_near(const Tensor& got, const Tensor& want, float tol, const std::string& what)
{
    ASSERT_EQ(got.dims, want.dims) << what;
    ASSERT_EQ(got.w, want.w) << what;
    ASSERT_EQ(got.h, want.h) << what;
    ASSERT_EQ(got.d, want.d) << what;
    ASSERT_EQ(got.c, want.c) << what;
    size_t bad = 0;
    for (size_t i = 0; i < want.v.size(); i++)
    {
        float limit = tol * (1.f + std::fabs(want.v[i]));
        if (!(std::fabs(got.v[i] - want.v[i]) <= limit) && bad++ < 4)
            ADD_FAILURE() << what << ": element " << i << " is " << got.v[i] << ", want " << want.v[i];
    }
    EXPECT_EQ(bad, 0u) << what;
}

class LayerTest : public GpuFixture
{
protected:
    // Called by run() on each layer after its weights are loaded, before its
    // pipeline is created: a test's choice of the layer's form.
    std::function<void(ncnn::Layer*)> before_pipeline;
    // Called by run() on each layer once its pipeline is created, before it
    // runs: a test's edit of the layer.
    std::function<void(ncnn::Layer*)> before_forward;
    // Called by run() after a GPU layer has recorded its work, with the
    // layer, its inputs and its outputs: a test's look at what it chose.
    std::function<void(const ncnn::Layer*, const std::vector<ncnn::VkMat>&, const std::vector<ncnn::VkMat>&)> after_forward;

    // Runs later layers on dev, with allocators of its own.
    void use_device(ncnn::VulkanDevice* dev)
    {
        reclaim_allocators();
        acquire_allocators(dev);
    }

    // Creates the layer, loads params and weights, runs it once on the inputs
    // (on the GPU, or on the CPU for layers without a Vulkan path) and returns
    // the layer's result code.
    int run(const char* type, const ncnn::ParamDict& pd, std::vector<ncnn::Mat> weights, const std::vector<Tensor>& inputs,
            std::vector<Tensor>& outputs, int top_count = 1)
    {
        ncnn::Layer* layer = ncnn::create_layer(type);
        EXPECT_NE(layer, nullptr) << type;
        if (!layer)
            return -1;
        layer->vkdev = vkdev;
        int ret = layer->load_param(pd);
        if (ret == 0)
        {
            weights.push_back(ncnn::Mat());
            ret = layer->load_model(ncnn::ModelBinFromMatArray(weights.data()));
        }
        if (ret == 0 && before_pipeline)
            before_pipeline(layer);
        if (ret == 0)
            ret = layer->create_pipeline(opt);
        if (ret == 0)
        {
            ncnn::Option upload_opt = opt;
            ncnn::VkTransfer transfer(vkdev);
            ret = layer->upload_model(transfer, upload_opt);
            if (ret == 0)
                ret = transfer.submit_and_wait();
        }
        if (ret == 0 && before_forward)
            before_forward(layer);
        outputs.assign(top_count, Tensor());
        if (ret == 0)
            ret = layer->support_vulkan ? run_gpu(layer, inputs, outputs) : run_cpu(layer, inputs, outputs);
        layer->destroy_pipeline(opt);
        delete layer;
        return ret;
    }

    Tensor run1(const char* type, const ncnn::ParamDict& pd, const std::vector<ncnn::Mat>& weights, const std::vector<Tensor>& inputs)
    {
        std::vector<Tensor> out;
        EXPECT_EQ(run(type, pd, weights, inputs, out), 0) << type;
        return out.empty() ? Tensor() : out[0];
    }

private:
    int run_gpu(ncnn::Layer* layer, const std::vector<Tensor>& inputs, std::vector<Tensor>& outputs)
    {
        ncnn::VkCompute cmd(vkdev);
        std::vector<ncnn::VkMat> in(inputs.size());
        for (size_t i = 0; i < inputs.size(); i++)
            cmd.record_clone(to_mat(inputs[i]), in[i], opt);
        std::vector<ncnn::VkMat> out(outputs.size());
        int ret = layer->one_blob_only ? layer->forward(in[0], out[0], cmd, opt) : layer->forward(in, out, cmd, opt);
        if (ret != 0)
            return ret;
        if (after_forward)
            after_forward(layer, in, out);
        std::vector<ncnn::Mat> host(outputs.size());
        for (size_t i = 0; i < out.size(); i++)
            cmd.record_clone(out[i], host[i], opt);
        ret = cmd.submit_and_wait();
        for (size_t i = 0; i < out.size(); i++)
            outputs[i] = from_mat(host[i]);
        return ret;
    }

    int run_cpu(ncnn::Layer* layer, const std::vector<Tensor>& inputs, std::vector<Tensor>& outputs)
    {
        std::vector<ncnn::Mat> in(inputs.size());
        for (size_t i = 0; i < inputs.size(); i++)
            in[i] = to_mat(inputs[i]);
        std::vector<ncnn::Mat> out(outputs.size());
        int ret = layer->one_blob_only ? layer->forward(in[0], out[0], opt) : layer->forward(in, out, opt);
        for (size_t i = 0; i < out.size(); i++)
            outputs[i] = from_mat(out[i]);
        return ret;
    }
};

#endif // TESTS_NCNN_LAYERS_LAYER_FIXTURE_H
