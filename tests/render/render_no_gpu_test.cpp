// The real plug-in on a machine without a usable GPU (the Vulkan loader finds no driver): every
// processed frame is painted in the fallback colour, with the message, in both hosts.
#include <gmock/gmock.h>

#include "RenderFixture.h"

namespace render_test {
namespace {

class NoGpu : public RenderTest, public ::testing::WithParamInterface<App> {};

TEST_P(NoGpu, FramesArePaintedInTheFallbackColour) {
  setUpEffect(GetParam());
  HostWorld in(256, 4, PixelLayout::ARGB16, 8, true), out(256, 4, PixelLayout::ARGB16);
  in.fillPattern(40);
  host.setInput(&in);
  host.setOutput(&out);
  for (int frame = 0; frame < 2; ++frame) {
    out.fillPattern(41 + frame);
    ::testing::internal::CaptureStdout();
    const PF_Err err = host.smartRender();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, PF_Err_NONE);
    EXPECT_THAT(printed, ::testing::HasSubstr("   GPU is not suitable for Tavelo.\n"));
    EXPECT_TRUE(coloursAre(out, 0.1, 0.5, 0.1));
    EXPECT_EQ(alphas(out), alphas(in));
  }
  EXPECT_EQ(host.globalSetdown(), PF_Err_NONE);
}

INSTANTIATE_TEST_SUITE_P(Hosts, NoGpu, ::testing::Values(App::AfterEffects, App::Premiere),
                         [](const auto& info) { return std::string(appName(info.param)); });

}  // namespace
}  // namespace render_test
