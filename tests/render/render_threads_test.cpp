// Several host threads render through EffectMain at once: frames run one at a time and give
// what a serial run gives.
#include <gmock/gmock.h>

#include "RenderFixture.h"

namespace render_test {
namespace {

TEST_F(RenderTest, ConcurrentRendersAreSerialisedAndMatchASerialRun) {
  setUpEffect(App::AfterEffects);
  addThreadWorlds(kMaxThreadWorlds, 256, 48, 100);
  setSlider(PARAM_CONTRAST, 30);

  std::vector<std::vector<double>> serial;
  for (size_t i = 0; i < threadInputs.size(); ++i) {
    ASSERT_EQ(renderThreadFrame(int(i)), PF_Err_NONE);
    serial.push_back(samples(*threadOutputs[i]));
    threadOutputs[i]->fillPattern(7);
  }

  ::testing::internal::CaptureStdout();
  const std::vector<PF_Err> errs = renderThreadFramesConcurrently(3);
  const std::string printed = ::testing::internal::GetCapturedStdout();

  EXPECT_THAT(errs, ::testing::Each(PF_Err_NONE));
  EXPECT_EQ(occurrences(printed, "fake engine: processCartoon"), 9);
  EXPECT_THAT(printed, ::testing::Not(::testing::HasSubstr("overlapping runs")));
  for (size_t i = 0; i < threadInputs.size(); ++i) EXPECT_EQ(samples(*threadOutputs[i]), serial[i]) << "thread " << i;
  EXPECT_EQ(host.paramsCheckedOut(), 0);
}

}  // namespace
}  // namespace render_test
