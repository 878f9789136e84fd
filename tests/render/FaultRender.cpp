/*
 * Runs the real plug-in in an After Effects session under the fault-injecting Vulkan layer, which
 * the suite enables once; each test resets the layer before set-up so its counts start with the
 * session, and tear-down requires every allocation, buffer and pipeline to be released.
 */
#include "FaultRender.h"

#include <cstdlib>

namespace render_test {

void FaultRender::SetUpTestSuite() {
  ::setenv("VK_LAYER_PATH", TAVELO_FAULT_LAYER_DIR, 1);
  ::setenv("VK_INSTANCE_LAYERS", "VK_LAYER_TAVELO_faults", 1);
}

void FaultRender::SetUp() {
  faultlayer::reset();
  setUpEffect(App::AfterEffects);
  in.fillPattern(80);
  style.fillPattern(81);
  host.setInput(&in);
  host.setOutput(&out);
  host.setLayerParam(PARAM_STYLE_IMAGE, &style);
}

void FaultRender::TearDown() {
  EXPECT_EQ(host.globalSetdown(), PF_Err_NONE);
  // Nothing of any device is left once the engine is released.
  EXPECT_EQ(faultlayer::liveAllocations(), 0);
  EXPECT_EQ(faultlayer::liveBuffers(), 0);
  EXPECT_EQ(faultlayer::livePipelines(), 0);
  faultlayer::reset();
}

std::string FaultRender::renderFrame(uint32_t seed) {
  out.fillPattern(seed);
  ::testing::internal::CaptureStderr();
  const PF_Err err = host.smartRender();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, PF_Err_NONE);
  // The captured standard error is attached so that a layer that failed to load explains itself.
  EXPECT_TRUE(faultlayer::active()) << "the test layer did not load: " << log;
  return log;
}

}  // namespace render_test
