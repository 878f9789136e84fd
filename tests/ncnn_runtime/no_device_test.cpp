#include "command.h"
#include "gpu.h"
#include "option.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

namespace {

// The Vulkan loader reads these when the instance is created: with the only
// driver manifest missing it finds no driver at all.
void point_loader_at_no_driver()
{
    setenv("VK_ICD_FILENAMES", "/nonexistent/no_driver.json", 1);
    setenv("VK_DRIVER_FILES", "/nonexistent/no_driver.json", 1);
}

TEST(NoVulkanDevice, InstanceFailsAndEveryQueryReportsNoDevice)
{
    point_loader_at_no_driver();

    ::testing::internal::CaptureStderr();
    EXPECT_NE(ncnn::create_gpu_instance(), 0);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("vkCreateInstance failed -9"), std::string::npos) << log; // VK_ERROR_INCOMPATIBLE_DRIVER

    // no retry until destroy
    EXPECT_NE(ncnn::create_gpu_instance(), 0);
    EXPECT_EQ(ncnn::get_gpu_count(), 0);
    EXPECT_LT(ncnn::get_default_gpu_index(), 0);
    EXPECT_EQ(ncnn::get_gpu_device(), nullptr);
    EXPECT_EQ(ncnn::get_gpu_device(0), nullptr);

    std::vector<uint32_t> spirv;
    ncnn::Option opt;
    ::testing::internal::CaptureStderr();
    EXPECT_NE(ncnn::compile_spirv_module("#version 450\nvoid main() {}\n", opt, spirv), 0);
    ::testing::internal::GetCapturedStderr();

    ncnn::destroy_gpu_instance();
    ::testing::internal::CaptureStderr();
    EXPECT_NE(ncnn::create_gpu_instance(), 0);
    ::testing::internal::GetCapturedStderr();
    ncnn::destroy_gpu_instance();
}

} // namespace
