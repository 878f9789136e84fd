#ifndef TESTS_NCNN_LAYERS_DEVICE_TABLE_H
#define TESTS_NCNN_LAYERS_DEVICE_TABLE_H

// Layer tests over a table of devices on which the layers with vec4 forms
// choose differently, checking the form each run takes besides its output.

#include "layer/binaryop.h"
#include "layer/layer_form.h"
#include "layer_fixture.h"
#include "pipeline.h"
#include "testing.h"

#include <string>

template<class L>
ncnn::LayerForm form_of(const L* layer, const std::vector<ncnn::VkMat>& in, const std::vector<ncnn::VkMat>& out)
{
    return layer->form(in[0], out[0]);
}

inline ncnn::LayerForm form_of(const ncnn::BinaryOp* layer, const std::vector<ncnn::VkMat>& in, const std::vector<ncnn::VkMat>& out)
{
    return layer->form(in[0], in[1], out[0]);
}

class DeviceTableTest : public LayerTest
{
protected:
    // The default device as it is; simulated on it, a device without uniform
    // texel buffers and one whose texel buffers hold 65,536 elements, the
    // least Vulkan allows.
    enum Device
    {
        AS_IS,
        NO_TEXEL_BUFFERS,
        SMALL_TEXEL_BUFFERS,
        DEVICE_COUNT
    };

    void SetUp() override
    {
        LayerTest::SetUp();
        devices[AS_IS] = vkdev;
        ncnn::testing::DeviceFactsEdit no_texel;
        no_texel.uniform_texel_buffer = false;
        ncnn::testing::DeviceFactsEdit small_texel;
        small_texel.max_texel_buffer_elements = 65536;
        devices[NO_TEXEL_BUFFERS] = ncnn::testing::create_simulated_device(vkdev->info.device_index(), no_texel);
        devices[SMALL_TEXEL_BUFFERS] = ncnn::testing::create_simulated_device(vkdev->info.device_index(), small_texel);
        ASSERT_NE(devices[NO_TEXEL_BUFFERS], nullptr);
        ASSERT_NE(devices[SMALL_TEXEL_BUFFERS], nullptr);
    }

    void TearDown() override
    {
        LayerTest::TearDown();
        delete devices[NO_TEXEL_BUFFERS];
        delete devices[SMALL_TEXEL_BUFFERS];
    }

    // Runs a layer of class L on the first strlen(forms) devices of the
    // table, expecting want within tol and on device d the form forms[d]:
    // T the vec4 form with texel reads, S with storage reads, G the general
    // form, W the work-group form.
    template<class L>
    void expect_on_devices(const char* forms, const char* type, const ncnn::ParamDict& pd, const std::vector<ncnn::Mat>& weights,
                           const std::vector<Tensor>& inputs, const Tensor& want, float tol, const std::string& what)
    {
        static const char* const names[DEVICE_COUNT] = {"the device as it is", "a device without texel buffers",
                                                        "a device with small texel buffers"};
        for (int d = 0; d < DEVICE_COUNT && forms[d]; d++)
        {
            use_device(devices[d]);
            int got = -1;
            after_forward = [&got](const ncnn::Layer* layer, const std::vector<ncnn::VkMat>& in, const std::vector<ncnn::VkMat>& out) {
                got = form_of(static_cast<const L*>(layer), in, out);
            };
            const std::string where = what + " on " + names[d];
            expect_tensor_near(run1(type, pd, weights, inputs), want, tol, where);
            EXPECT_EQ(got, expected_form(forms[d])) << where;
        }
        after_forward = nullptr;
        use_device(devices[AS_IS]);
    }

    // As expect_on_devices on the device as it is, with vec4 pipelines of the
    // layer removed once it made them, as where they could not be made:
    // pipelines(layer, true) are those of the texel form, (layer, false)
    // those of the storage form. Without the former the layer takes the
    // storage form, without both the general form.
    template<class L>
    void expect_without_vec4_pipelines(std::vector<ncnn::Pipeline**> (*pipelines)(L*, bool), const char* type, const ncnn::ParamDict& pd,
                                       const std::vector<Tensor>& inputs, const Tensor& want, float tol, const std::string& what)
    {
        for (bool storage_too : {false, true})
        {
            before_forward = [pipelines, storage_too](ncnn::Layer* layer) {
                for (bool texel : {true, false})
                {
                    if (!texel && !storage_too)
                        continue;
                    for (ncnn::Pipeline** p : pipelines(static_cast<L*>(layer), texel))
                    {
                        delete *p;
                        *p = 0;
                    }
                }
            };
            expect_on_devices<L>(storage_too ? "G" : "S", type, pd, {}, inputs, want, tol,
                                 what + (storage_too ? " without vec4 pipelines" : " without texel pipelines"));
        }
        before_forward = nullptr;
    }

    static int expected_form(char letter)
    {
        return letter == 'T'   ? ncnn::FORM_VEC4_TEXEL
               : letter == 'S' ? ncnn::FORM_VEC4_STORAGE
               : letter == 'G' ? ncnn::FORM_GENERAL
               : letter == 'W' ? ncnn::FORM_WORKGROUP
                               : -1;
    }

    ncnn::VulkanDevice* devices[DEVICE_COUNT] = {};
};

#endif // TESTS_NCNN_LAYERS_DEVICE_TABLE_H
