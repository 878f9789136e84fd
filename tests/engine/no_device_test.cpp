// Runs with the Vulkan driver list pointed at a missing file.
#include <gtest/gtest.h>

#include "StyleNet.h"
#include "gpu.h"

namespace {

TEST(StyleNetNoDevice, ConstructionYieldsAnIncompleteEngine) {
  StyleNet e;
  EXPECT_EQ(e.gpuIndex, -1);
  EXPECT_EQ(e.vkdev, nullptr);
  EXPECT_EQ(e.cartoonNet, nullptr);
  EXPECT_EQ(e.vggNet, nullptr);
  EXPECT_EQ(e.GetGpuHeapSize(0), 0);
  EXPECT_EQ(ncnn::get_gpu_count(), 0);
}

}  // namespace
