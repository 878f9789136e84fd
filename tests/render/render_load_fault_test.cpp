// The real plug-in under a test Vulkan layer that refuses chosen driver calls: a device allocation
// or a pipeline creation refused while the engine loads costs that frame, which shows the input,
// and the next frame loads the engine again. Calls are counted from the start of the session; the
// engine's construction makes the first device allocation, its load the next 13 and the first 48
// pipeline creations (45 of the networks' layers, then the three own shaders).
#include <cstdint>

#include "FaultRender.h"

namespace render_test {
namespace {

using faultlayer::Call;
using ::testing::HasSubstr;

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

class OneRefusal : public FaultRender, public ::testing::WithParamInterface<LoadFault> {};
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
TEST_F(FaultRender, LoadThatAlwaysFailsCostsEachFrameAndLeaksNothing) {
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
