// The real plug-in under a test Vulkan layer that refuses one driver call of a chosen kind, while
// the engine loads or within the first frame after the load: no refusal ends the process; the frame
// that meets it shows the input (or is processed, where what was refused only serves a faster form;
// or shows the fallback colour, where the GPU becomes unusable); the next frame is processed exactly
// as a clean one; and nothing of the device is left alive after the session.
//
// Calls are counted from the start of the session. The engine's construction and load, alike in
// both modes, make 14 buffers, each with its memory allocated, bound and mapped (the first is the
// device's own), 45 pipelines of the networks' layers and 3 of the own shaders (each with its shader
// module, descriptor set layout and pipeline layout), and 5 weight uploads, each with a recorder of
// its own (command pool, command buffer and fence), which it begins, ends, submits, then resets with
// its fence and begins again; no buffer view or descriptor set. A frame starts its own recorder;
// the first frame of an engine then allocates its blob buffer, then its staging buffer; a scaled
// frame creates its bicubic pair's 3 pipelines.
#include <cstdint>
#include <string>
#include <vector>

#include "FaultRender.h"

namespace render_test {
namespace {

using faultlayer::Call;

enum class Phase { Load, Frame };
enum class Outcome { Input, Processed, Fallback };

struct CallFault {
  int mode;
  Phase phase;
  Call call;
  uint64_t number;      // of the call refused, from the session's start
  Outcome outcome;      // of the frame that meets the refusal
  uint64_t devices;     // created over that frame and the next
  bool scaled = false;  // "Style Scale" 50
};

std::string caseName(const CallFault& f) {
  return std::string(f.mode == kCartoon ? "Cartoon" : "StyleTransfer") +
         (f.phase == Phase::Load ? "Load" : "Frame") + (f.scaled ? "Scaled" : "") +
         faultlayer::callName(f.call) + std::to_string(f.number);
}

std::ostream& operator<<(std::ostream& os, const CallFault& f) { return os << caseName(f); }

// The first calls after the load, in either mode.
constexpr uint64_t kFrameBuffer = 15, kFramePipeline = 49, kFrameRecorder = 6, kFrameBegin = 11,
                   kFrameEnd = 6, kFrameReset = 6;

// Every kind called while the engine loads, at its first call there. The load is the same in both
// modes; what follows it is not, so the refused bindings are tried in both.
std::vector<CallFault> loadFaults() {
  std::vector<CallFault> faults = {
      // The device's own buffer: no usable GPU for that frame.
      {kCartoon, Phase::Load, Call::CreateDevice, 1, Outcome::Fallback, 1},
      {kCartoon, Phase::Load, Call::CreateBuffer, 1, Outcome::Fallback, 2},
      {kCartoon, Phase::Load, Call::AllocateMemory, 1, Outcome::Fallback, 2},
      // Only host access to the device's own buffer is lost.
      {kCartoon, Phase::Load, Call::MapMemory, 1, Outcome::Processed, 1},
      // The first network's layers and the upload of its weights.
      {kCartoon, Phase::Load, Call::CreateShaderModule, 1, Outcome::Input, 2},
      {kCartoon, Phase::Load, Call::CreateDescriptorSetLayout, 1, Outcome::Input, 2},
      {kCartoon, Phase::Load, Call::CreatePipelineLayout, 1, Outcome::Input, 2},
      {kCartoon, Phase::Load, Call::CreateComputePipelines, 1, Outcome::Input, 2},
      {kCartoon, Phase::Load, Call::CreateCommandPool, 1, Outcome::Input, 2},
      {kCartoon, Phase::Load, Call::AllocateCommandBuffers, 1, Outcome::Input, 2},
      {kCartoon, Phase::Load, Call::CreateFence, 1, Outcome::Input, 2},
      {kCartoon, Phase::Load, Call::BeginCommandBuffer, 1, Outcome::Input, 2},
      {kCartoon, Phase::Load, Call::EndCommandBuffer, 1, Outcome::Input, 2},
      {kCartoon, Phase::Load, Call::QueueSubmit, 1, Outcome::Input, 2},
      // After the first upload is done: that recorder is not used again.
      {kCartoon, Phase::Load, Call::ResetCommandBuffer, 1, Outcome::Processed, 1},
      {kCartoon, Phase::Load, Call::ResetFences, 1, Outcome::Processed, 1},
  };
  for (const int mode : {kCartoon, kStyleTransfer}) {
    faults.push_back({mode, Phase::Load, Call::BindBufferMemory, 1, Outcome::Fallback, 2});
    faults.push_back({mode, Phase::Load, Call::BindBufferMemory, 2, Outcome::Input, 2});
  }
  return faults;
}

// Every kind called within a frame, at its first call after the load, in both modes.
std::vector<CallFault> frameFaults() {
  std::vector<CallFault> faults;
  for (const int mode : {kCartoon, kStyleTransfer}) {
    const std::vector<CallFault> rows = {
        // The frame's first buffers, recorder and dispatches.
        {mode, Phase::Frame, Call::CreateBuffer, kFrameBuffer, Outcome::Input, 1},
        {mode, Phase::Frame, Call::AllocateMemory, kFrameBuffer, Outcome::Input, 1},
        {mode, Phase::Frame, Call::BindBufferMemory, kFrameBuffer, Outcome::Input, 1},
        // The blob buffer is then read and written through staging buffers, whose own map is not
        // optional.
        {mode, Phase::Frame, Call::MapMemory, kFrameBuffer, Outcome::Processed, 1},
        {mode, Phase::Frame, Call::MapMemory, kFrameBuffer + 1, Outcome::Input, 1},
        {mode, Phase::Frame, Call::CreateCommandPool, kFrameRecorder, Outcome::Input, 1},
        {mode, Phase::Frame, Call::AllocateCommandBuffers, kFrameRecorder, Outcome::Input, 1},
        {mode, Phase::Frame, Call::CreateFence, kFrameRecorder, Outcome::Input, 1},
        {mode, Phase::Frame, Call::BeginCommandBuffer, kFrameBegin, Outcome::Input, 1},
        {mode, Phase::Frame, Call::EndCommandBuffer, kFrameEnd, Outcome::Input, 1},
        {mode, Phase::Frame, Call::QueueSubmit, kFrameEnd, Outcome::Input, 1},
        {mode, Phase::Frame, Call::ResetCommandBuffer, kFrameReset, Outcome::Input, 1},
        {mode, Phase::Frame, Call::ResetFences, kFrameReset, Outcome::Input, 1},
        {mode, Phase::Frame, Call::CreateBufferView, 1, Outcome::Input, 1},
        {mode, Phase::Frame, Call::CreateDescriptorPool, 1, Outcome::Input, 1},
        {mode, Phase::Frame, Call::AllocateDescriptorSets, 1, Outcome::Input, 1},
    };
    faults.insert(faults.end(), rows.begin(), rows.end());
  }
  // A scaled frame's bicubic pair.
  for (const Call call : {Call::CreateShaderModule, Call::CreateDescriptorSetLayout,
                          Call::CreatePipelineLayout, Call::CreateComputePipelines})
    faults.push_back({kCartoon, Phase::Frame, call, kFramePipeline, Outcome::Input, 1, true});
  return faults;
}

class OneCallRefused : public FaultRender, public ::testing::WithParamInterface<CallFault> {
 protected:
  // The colours of a clean frame, in a session of its own that is then set down.
  std::vector<double> cleanColours() {
    renderFrame(80);
    const std::vector<double> clean = colours(out);
    EXPECT_NE(clean, colours(in));
    EXPECT_EQ(host.globalSetdown(), PF_Err_NONE);
    faultlayer::reset();
    return clean;
  }
};

INSTANTIATE_TEST_SUITE_P(Loads, OneCallRefused, ::testing::ValuesIn(loadFaults()),
                         [](const auto& info) { return caseName(info.param); });
INSTANTIATE_TEST_SUITE_P(Frames, OneCallRefused, ::testing::ValuesIn(frameFaults()),
                         [](const auto& info) { return caseName(info.param); });

TEST_P(OneCallRefused, CostsAtMostItsFrame) {
  const CallFault& f = GetParam();
  setMode(f.mode);
  if (f.scaled) setSlider(PARAM_STYLE_SCALE, 50);
  const std::vector<double> clean = cleanColours();

  faultlayer::refuse(f.call, f.number);
  const std::string log = renderFrame(82);
  ASSERT_GE(faultlayer::calls(f.call), f.number) << "the refused call was not reached";
  switch (f.outcome) {
    case Outcome::Input:
      EXPECT_EQ(samples(out), samples(in)) << log;
      break;
    case Outcome::Processed:
      EXPECT_EQ(colours(out), clean) << log;
      EXPECT_EQ(alphas(out), alphas(in));
      break;
    case Outcome::Fallback:
      EXPECT_TRUE(coloursAre(out, 0.1, 0.5, 0.1)) << log;
      break;
  }
  // A refusal while the engine loads is named and costs the engine; within a frame, it keeps it.
  EXPECT_EQ(log.find("could not load") != std::string::npos,
            f.phase == Phase::Load && f.outcome == Outcome::Input)
      << log;

  const std::string next = renderFrame(83);
  EXPECT_EQ(colours(out), clean) << next;
  EXPECT_EQ(alphas(out), alphas(in));
  EXPECT_EQ(faultlayer::devicesCreated(), f.devices);
}

}  // namespace
}  // namespace render_test
