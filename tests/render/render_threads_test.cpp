// Several host threads render through EffectMain at once: frames run one at a time and give
// what a serial run gives.
#include <gmock/gmock.h>

#include <thread>

#include "RenderFixture.h"

namespace render_test {
namespace {

TEST_F(RenderTest, ConcurrentRendersAreSerialisedAndMatchASerialRun) {
  setUpEffect(App::AfterEffects);
  constexpr int kThreads = 3, kFramesEach = 3;  // spare layer parameters 10 to 15
  std::vector<std::unique_ptr<HostWorld>> inputs, outputs;
  for (int i = 0; i < kThreads; ++i) {
    inputs.push_back(std::make_unique<HostWorld>(256, 48, PixelLayout::ARGB8));
    outputs.push_back(std::make_unique<HostWorld>(256, 48, PixelLayout::ARGB8));
    inputs[i]->fillPattern(100 + i);
    // The host knows every world by a spare layer parameter, so that its copy and format calls
    // find them.
    host.setLayerParam(10 + 2 * i, inputs[i].get());
    host.setLayerParam(11 + 2 * i, outputs[i].get());
  }
  setSlider(PARAM_CONTRAST, 30);

  // One thread's frames: its own parameter array whose input layer is its own world.
  auto renderOwn = [&](int i, std::vector<PF_Err>* errs) {
    PF_ParamDef inputParam = host.param(0);
    inputParam.u.ld = *inputs[i]->def();
    PF_ParamDef* params[testhost::kMaxParams];
    for (int p = 0; p < testhost::kMaxParams; ++p) params[p] = host.paramArray()[p];
    params[0] = &inputParam;
    PF_OutData outData = {};
    for (int f = 0; f < kFramesEach; ++f)
      errs->push_back(plugin.entryPoint()(PF_Cmd_RENDER, &host.inData(), &outData, params, outputs[i]->def(), nullptr));
  };

  std::vector<std::vector<double>> serial;
  for (int i = 0; i < kThreads; ++i) {
    std::vector<PF_Err> errs;
    renderOwn(i, &errs);
    EXPECT_THAT(errs, ::testing::Each(PF_Err_NONE));
    serial.push_back(samples(*outputs[i]));
    outputs[i]->fillPattern(7);
  }

  ::testing::internal::CaptureStdout();
  std::vector<std::vector<PF_Err>> errs(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(renderOwn, i, &errs[i]);
  for (std::thread& t : threads) t.join();
  const std::string printed = ::testing::internal::GetCapturedStdout();

  EXPECT_THAT(printed, ::testing::Not(::testing::HasSubstr("overlapping runs")));
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_THAT(errs[i], ::testing::Each(PF_Err_NONE));
    EXPECT_EQ(samples(*outputs[i]), serial[i]) << "thread " << i;
  }
  EXPECT_EQ(host.paramsCheckedOut(), 0);
}

}  // namespace
}  // namespace render_test
