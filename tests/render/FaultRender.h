// The real plug-in under the test Vulkan layer, which refuses chosen driver calls and loses chosen
// devices: an After Effects session with a patterned input and style layer.
#pragma once

#include <gmock/gmock.h>

#include <cstdint>
#include <string>

#include "FaultLayer.h"
#include "RenderFixture.h"

namespace render_test {

class FaultRender : public RenderTest {
 protected:
  // Every Vulkan instance of the process goes through the layer; set before the plug-in makes one.
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;
  // Renders a frame into a freshly patterned output; returns what went to standard error.
  std::string renderFrame(uint32_t seed);

  HostWorld in{256, 6, PixelLayout::ARGB8};
  HostWorld out{256, 6, PixelLayout::ARGB8};
  HostWorld style{32, 32, PixelLayout::ARGB8};
};

}  // namespace render_test
