// The real plug-in under a test Vulkan layer that refuses chosen driver calls: a device allocation
// or a pipeline creation refused while the engine loads costs that frame, which shows the input,
// and the next frame loads the engine again. Calls are counted from the start of the session; the
// engine's construction makes the first device allocation, its load the next 13 and the first 48
// pipeline creations (45 of the networks' layers, then the three own shaders).
#include <gmock/gmock.h>

#include <cstdint>
#include <cstdlib>

#include "FaultLayer.h"
#include "RenderFixture.h"

namespace render_test {
namespace {

using faultlayer::Call;
using ::testing::HasSubstr;

// Every Vulkan instance of this process goes through the layer.
[[maybe_unused]] const bool g_layerEnabled = [] {
  ::setenv("VK_LAYER_PATH", TAVELO_FAULT_LAYER_DIR, 1);
  ::setenv("VK_INSTANCE_LAYERS", "VK_LAYER_TAVELO_faults", 1);
  return true;
}();

struct LoadFault {
  const char* name;
  int mode;
  Call call;
  uint64_t number;      // of the call refused, from the session's start
  const char* missing;  // what the console names
};

std::ostream& operator<<(std::ostream& os, const LoadFault& f) { return os << f.name; }

const LoadFault kLoadFaults[] = {
    {"CartoonGeneratorWeights", kCartoon, Call::AllocateMemory, 2, "wbCart network"},
    {"CartoonPreprocessingPipeline", kCartoon, Call::CreateComputePipelines, 46, "pre-processing pipeline"},
    {"StyleTransferFeatureTransformWeights", kStyleTransfer, Call::AllocateMemory, 8, "mtxR3 network"},
    {"StyleTransferEncoderLayerPipeline", kStyleTransfer, Call::CreateComputePipelines, 25, "vggR3 network"},
};

class LoadFaultRender : public RenderTest {
 protected:
  void SetUp() override {
    faultlayer::reset();
    setUpEffect(App::AfterEffects);
    in.fillPattern(80);
    style.fillPattern(81);
    host.setInput(&in);
    host.setOutput(&out);
    host.setLayerParam(PARAM_STYLE_IMAGE, &style);
  }
  void TearDown() override {
    EXPECT_EQ(host.globalSetdown(), PF_Err_NONE);
    faultlayer::reset();
  }
  // Renders a frame into a freshly patterned output; returns what went to standard error.
  std::string renderFrame(uint32_t seed) {
    out.fillPattern(seed);
    ::testing::internal::CaptureStderr();
    const PF_Err err = host.smartRender();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, PF_Err_NONE);
    EXPECT_TRUE(faultlayer::active()) << "the test layer did not load: " << log;
    return log;
  }
  HostWorld in{256, 6, PixelLayout::ARGB8};
  HostWorld out{256, 6, PixelLayout::ARGB8};
  HostWorld style{32, 32, PixelLayout::ARGB8};
};

class OneRefusal : public LoadFaultRender, public ::testing::WithParamInterface<LoadFault> {};
INSTANTIATE_TEST_SUITE_P(Loads, OneRefusal, ::testing::ValuesIn(kLoadFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(OneRefusal, FrameShowsTheInputAndTheNextIsProcessed) {
  const LoadFault& f = GetParam();
  setMode(f.mode);
  faultlayer::refuse(f.call, f.number);
  const std::string log = renderFrame(82);
  EXPECT_THAT(log, HasSubstr(std::string("could not load ") + f.missing));
  EXPECT_EQ(samples(out), samples(in));

  EXPECT_THAT(renderFrame(83), ::testing::Not(HasSubstr("could not load")));
  EXPECT_NE(colours(out), colours(in));
  EXPECT_EQ(alphas(out), alphas(in));
}

// A fault that stays, here every pipeline creation from the own shaders' on (the first attempt
// loads the networks, the later ones fail at their first layer): each frame makes one load
// attempt, shows the input, and leaves no more device memory or pipelines behind than the first.
TEST_F(LoadFaultRender, LoadThatAlwaysFailsCostsEachFrameAndLeaksNothing) {
  faultlayer::refuse(Call::CreateComputePipelines, 46, UINT64_MAX);
  int64_t allocations = 0, pipelines = 0;
  for (int frame = 0; frame < 4; ++frame) {
    const std::string log = renderFrame(84 + frame);
    EXPECT_EQ(occurrences(log, "could not load"), 1);
    EXPECT_EQ(samples(out), samples(in));
    if (frame == 0) {
      allocations = faultlayer::liveAllocations();
      pipelines = faultlayer::livePipelines();
    }
    EXPECT_EQ(faultlayer::liveAllocations(), allocations);
    EXPECT_EQ(faultlayer::livePipelines(), pipelines);
  }
  // Once the fault passes, the next frame is processed.
  faultlayer::reset();
  renderFrame(90);
  EXPECT_NE(colours(out), colours(in));
}

}  // namespace
}  // namespace render_test
