// The real plug-in under a test Vulkan layer that loses the GPU device at a chosen queue
// submission, while the engine loads or during a frame: the frame that meets the loss shows the
// input, the engine and its device are released, and the next frame builds a new engine on a new
// device. Submissions are counted from
// the start of the session: the engine's load makes five (one for each network's weights), a
// Cartoon frame of one tile three (upload, tile, finish), a Style Transfer frame of two tiles eight
// (upload, squares, two within the statistics network, the statistics with the result frame, one
// for each tile, finish).
#include <cstdint>

#include "FaultRender.h"

namespace render_test {
namespace {

using faultlayer::Call;
using faultlayer::Loss;
using ::testing::HasSubstr;

constexpr uint64_t kLoadSubmissions = 5;
const char* const kLostMessage = "   Tavelo lost its GPU device; the frame shows its input.";

struct DeviceLoss {
  const char* name;
  int mode;
  uint64_t submission;  // of the session
  Loss how;
  const char* failed;   // what the command runtime reports
};

std::ostream& operator<<(std::ostream& os, const DeviceLoss& l) { return os << l.name; }

const DeviceLoss kLosses[] = {
    {"CartoonLoadSubmit", kCartoon, 3, Loss::AtSubmit, "vkQueueSubmit failed -4"},
    {"CartoonUploadSubmit", kCartoon, kLoadSubmissions + 1, Loss::AtSubmit, "vkQueueSubmit failed -4"},
    {"CartoonTileWait", kCartoon, kLoadSubmissions + 2, Loss::AtWait, "vkWaitForFences failed -4"},
    {"StyleTransferStatisticsSubmit", kStyleTransfer, kLoadSubmissions + 3, Loss::AtSubmit, "vkQueueSubmit failed -4"},
    {"StyleTransferFinishWait", kStyleTransfer, kLoadSubmissions + 8, Loss::AtWait, "vkWaitForFences failed -4"},
};

class OneLoss : public FaultRender, public ::testing::WithParamInterface<DeviceLoss> {};
INSTANTIATE_TEST_SUITE_P(Frames, OneLoss, ::testing::ValuesIn(kLosses),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(OneLoss, FrameShowsTheInputAndTheNextRunsOnANewDevice) {
  const DeviceLoss& l = GetParam();
  setMode(l.mode);
  faultlayer::loseDevice(l.submission, l.how);
  std::string log = renderFrame(82);
  EXPECT_THAT(log, HasSubstr(l.failed));
  EXPECT_EQ(occurrences(log, kLostMessage), 1) << log;
  EXPECT_EQ(samples(out), samples(in));
  // Nothing of the lost device is left.
  EXPECT_EQ(faultlayer::liveAllocations(), 0);
  EXPECT_EQ(faultlayer::livePipelines(), 0);
  EXPECT_EQ(faultlayer::devicesCreated(), 1u);

  for (uint32_t frame = 0; frame < 2; ++frame) {
    log = renderFrame(83 + frame);
    EXPECT_THAT(log, ::testing::Not(HasSubstr("failed")));
    EXPECT_NE(colours(out), colours(in));
    EXPECT_EQ(alphas(out), alphas(in));
    EXPECT_EQ(faultlayer::devicesCreated(), 2u);
  }
}

// Every new device is lost at its first frame's first submission: each frame builds one engine,
// shows the input and releases everything of the device; once the losses stop, frames are
// processed.
TEST_F(FaultRender, LossOnEveryNewDeviceCostsEachFrameAndLeaksNothing) {
  faultlayer::loseEveryDevice(kLoadSubmissions + 1, Loss::AtWait);
  for (uint32_t frame = 0; frame < 4; ++frame) {
    const std::string log = renderFrame(86 + frame);
    EXPECT_EQ(occurrences(log, kLostMessage), 1) << log;
    EXPECT_EQ(samples(out), samples(in));
    EXPECT_EQ(faultlayer::devicesCreated(), frame + 1);
    EXPECT_EQ(faultlayer::liveAllocations(), 0);
    EXPECT_EQ(faultlayer::livePipelines(), 0);
  }
  faultlayer::reset();
  EXPECT_THAT(renderFrame(90), ::testing::Not(HasSubstr("lost")));
  EXPECT_NE(colours(out), colours(in));
}

// A submission refused for want of memory is no loss: the engine and its device are kept.
TEST_F(FaultRender, RefusedSubmissionKeepsTheEngine) {
  faultlayer::refuse(Call::QueueSubmit, kLoadSubmissions + 2);
  const std::string log = renderFrame(91);
  EXPECT_THAT(log, HasSubstr("vkQueueSubmit failed -2"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("lost")));
  renderFrame(92);
  EXPECT_NE(colours(out), colours(in));
  EXPECT_EQ(faultlayer::devicesCreated(), 1u);
}

}  // namespace
}  // namespace render_test
