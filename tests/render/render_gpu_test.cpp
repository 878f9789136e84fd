// The real plug-in with the GPU engine (lavapipe on machines without a GPU): Cartoon frames in
// every layout of both hosts, a frame the engine cannot process, one Style Transfer frame, and
// concurrent host threads. Frames are small; Style Transfer runs its encoder at a fixed
// 720 x 720 whatever the frame's size, so it has a single frame.
#include <gmock/gmock.h>

#include <cmath>

#include "RenderFixture.h"

namespace render_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class GpuRender : public RenderTest, public ::testing::WithParamInterface<App> {
 protected:
  void SetUp() override { setUpEffect(GetParam()); }
};
INSTANTIATE_TEST_SUITE_P(Hosts, GpuRender, ::testing::Values(App::AfterEffects, App::Premiere),
                         [](const auto& info) { return std::string(appName(info.param)); });

TEST_P(GpuRender, CartoonFramesInEveryLayout) {
  setSlider(PARAM_CONTRAST, 20);
  ::testing::internal::CaptureStdout();
  for (PixelLayout layout : kAllLayouts) {
    if (GetParam() == App::AfterEffects && !afterEffectsHas(layout)) continue;
    SCOPED_TRACE(layoutName(layout));
    HostWorld in(256, 6, layout, 8, true), out(256, 6, layout, 4);
    in.fillPattern(50);
    out.fillPattern(51);
    const std::vector<double> before = colours(out);
    host.setInput(&in);
    host.setOutput(&out);
    ASSERT_EQ(host.smartRender(), PF_Err_NONE);
    EXPECT_NE(colours(out), colours(in));
    EXPECT_NE(colours(out), before);
    EXPECT_EQ(alphas(out), alphas(in));
    EXPECT_TRUE(in.outsideIntact());
    EXPECT_TRUE(out.outsideIntact());
  }
  // Narrow frames never reach the engine.
  HostWorld narrow(255, 2, PixelLayout::ARGB8), narrowOut(255, 2, PixelLayout::ARGB8);
  narrow.fillPattern(52);
  host.setInput(&narrow);
  host.setOutput(&narrowOut);
  ASSERT_EQ(host.smartRender(), PF_Err_NONE);
  EXPECT_EQ(samples(narrowOut), samples(narrow));
  // Three rows at a quarter leave the engine nothing to process: the frame shows the input.
  HostWorld thin(256, 3, PixelLayout::BGRA8), thinOut(256, 3, PixelLayout::BGRA8);
  thin.fillPattern(53);
  thinOut.fillPattern(54);
  host.setInput(&thin);
  host.setOutput(&thinOut);
  setSlider(PARAM_CONTRAST, 0);
  setSlider(PARAM_STYLE_SCALE, 100);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(host.smartRender(), PF_Err_NONE);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("has no pixels to process"));
  EXPECT_EQ(samples(thinOut), samples(thin));
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), Not(HasSubstr("GPU is not suitable")));
  EXPECT_EQ(host.globalSetdown(), PF_Err_NONE);
}

TEST_F(RenderTest, GpuStyleTransferFrameWithOverlayAndContrast) {
  setUpEffect(App::Premiere);
  HostWorld in(256, 40, PixelLayout::BGRAFloat), out(256, 40, PixelLayout::BGRAFloat);
  HostWorld style(32, 32, PixelLayout::BGRA16);
  in.fillPattern(70);
  style.fillPattern(71);
  host.setInput(&in);
  host.setOutput(&out);
  host.setLayerParam(PARAM_STYLE_IMAGE, &style);
  setMode(kStyleTransfer);
  host.param(PARAM_SHOW_OVERLAY).u.bd.value = 1;
  setSlider(PARAM_CONTRAST, 50);
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(host.smartRender(), PF_Err_NONE);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), Not(HasSubstr("GPU is not suitable")));
  EXPECT_EQ(alphas(out), alphas(in));
  // The style image, read from its own 16-bit layout, covers rows 4 to 35 and columns 112 to 143;
  // the engine's output lies around it.
  int styled = 0, changed = 0;
  for (A_long y = 0; y < 40; ++y)
    for (A_long x = 0; x < 256; ++x)
      for (int c = 0; c < 3; ++c) {
        const testhost::Channel ch = testhost::Channel(c);
        if (y >= 4 && y < 36 && x >= 112 && x < 144)
          styled += std::fabs(out.sample(x, y, ch) - style.sample(x - 112, y - 4, ch) / 32767.0) < 1e-6;
        else
          changed += out.sample(x, y, ch) != in.sample(x, y, ch);
      }
  EXPECT_EQ(styled, 32 * 32 * 3);
  EXPECT_GT(changed, (256 * 40 - 32 * 32) * 3 / 2);
  EXPECT_EQ(host.globalSetdown(), PF_Err_NONE);
}

TEST_F(RenderTest, GpuConcurrentRendersMatchASerialRun) {
  setUpEffect(App::AfterEffects);
  addThreadWorlds(kMaxThreadWorlds, 256, 4, 60);
  std::vector<std::vector<double>> serial;
  for (size_t i = 0; i < threadInputs.size(); ++i) {
    ASSERT_EQ(renderThreadFrame(int(i)), PF_Err_NONE);
    serial.push_back(samples(*threadOutputs[i]));
    threadOutputs[i]->fillPattern(7);
  }
  EXPECT_THAT(renderThreadFramesConcurrently(1), ::testing::Each(PF_Err_NONE));
  for (size_t i = 0; i < threadInputs.size(); ++i) EXPECT_EQ(samples(*threadOutputs[i]), serial[i]) << "thread " << i;
  EXPECT_EQ(host.globalSetdown(), PF_Err_NONE);
}

}  // namespace
}  // namespace render_test
