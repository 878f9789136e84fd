// The three render commands: what they check out and in, in which order, and which error wins.
#include <gmock/gmock.h>

#include "RenderFixture.h"
#include "tavelo_host/SmartRender.h"

namespace render_test {
namespace {

using ::testing::ElementsAre;

// An After Effects session over a 256 x 2 ARGB8 input and output, both patterned; before keeps the
// output's samples from before any render, for checks that a failing command writes nothing.
class RenderCommands : public RenderTest {
 protected:
  void SetUp() override {
    setUpEffect(App::AfterEffects);
    in.fillPattern(20);
    out.fillPattern(21);
    before = samples(out);
    host.setInput(&in);
    host.setOutput(&out);
  }
  // The check-out and check-in calls, in order.
  std::vector<std::string> paramTraffic() const {
    std::vector<std::string> lines;
    for (const std::string& line : host.log())
      if (line.rfind("checkout_", 0) == 0 || line.rfind("checkin_", 0) == 0) lines.push_back(line);
    return lines;
  }
  HostWorld in{256, 2, PixelLayout::ARGB8};
  HostWorld out{256, 2, PixelLayout::ARGB8};
  std::vector<double> before;
};

TEST_F(RenderCommands, PlainRenderChecksOutOnlyTheStyleLayer) {
  ASSERT_EQ(host.render(), PF_Err_NONE);
  EXPECT_THAT(paramTraffic(), ElementsAre("checkout_param 3", "checkin_param 3"));
  const auto checkouts = host.checkouts();
  ASSERT_EQ(checkouts.size(), 1u);
  // The style layer is checked out at the frame's own time, step and scale.
  EXPECT_EQ(checkouts[0].time, host.inData().current_time);
  EXPECT_EQ(checkouts[0].timeStep, host.inData().time_step);
  EXPECT_EQ(checkouts[0].timeScale, host.inData().time_scale);
  EXPECT_TRUE(coloursInverted(in, out));
}

TEST_F(RenderCommands, PlainRenderErrors) {
  // Check-out fails: nothing rendered.
  host.failCall("checkout_param", 3, 30);
  EXPECT_EQ(host.render(), 30);
  // No copy in the log and an untouched output show that the render stopped before touching
  // pixels.
  EXPECT_EQ(count("copy"), 0);
  EXPECT_EQ(samples(out), before);
  host.clearFaults();

  // The render's error wins over the check-in's, and the layer is checked in either way.
  in.setReportedFormats(0, PF_PixelFormat_INVALID);
  // An invalid input format makes the render itself fail; the check-in fault stays armed for the
  // next call.
  host.failCall("checkin_param", 3, 31);
  EXPECT_EQ(host.render(), 514);
  EXPECT_EQ(host.paramsCheckedOut(), 0);

  // A clean render returns the check-in's error.
  in.setReportedFormats(0, PF_PixelFormat_ARGB32);
  // With the format valid again, only the armed check-in fault fails, so its 31 comes back.
  EXPECT_EQ(host.render(), 31);
  EXPECT_EQ(host.paramsCheckedOut(), 0);

  // An integer thrown inside the render reaches the host as the result; the layer is checked in.
  host.clearFaults();
  host.setBasicSuitePresent(false);
  EXPECT_EQ(host.render(), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(host.paramsCheckedOut(), 0);
}

TEST_F(RenderCommands, PreRenderChecksOutTheInputWithoutPreservingZeroAlphaRgb) {
  PF_RenderRequest request = {};
  request.rect = PF_LRect{1, 2, 30, 40};
  request.field = 2;
  request.channel_mask = 0xF;
  // The request asks to preserve zero-alpha RGB; the input check-out is expected to drop that
  // while passing the rectangle, field and mask unchanged.
  request.preserve_rgb_of_zero_alpha = true;
  host.setCheckoutResult(PF_CheckoutResult{{0, 0, 20, 10}, {0, 0, 256, 2}, 256, 2});
  const auto run = host.preRender(request);
  ASSERT_EQ(run.err, PF_Err_NONE);
  const auto calls = host.layerCheckouts();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].index, 0);
  EXPECT_EQ(calls[0].checkoutId, 0);
  EXPECT_EQ(calls[0].time, host.inData().current_time);
  EXPECT_FALSE(calls[0].request.preserve_rgb_of_zero_alpha);
  EXPECT_EQ(calls[0].request.rect.right, 30);
  EXPECT_EQ(calls[0].request.field, 2);
  EXPECT_EQ(calls[0].request.channel_mask, 0xF);
  EXPECT_THAT(paramTraffic(), ElementsAre("checkout_layer 0"));  // no style layer in this phase
}

TEST_F(RenderCommands, PreRenderUnitesTheRectangles) {
  struct Case {
    PF_LRect host, checkedOut, united;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {5, 6, 50, 60}, {5, 6, 50, 60}},        // empty destination takes the source
      {{5, 6, 50, 60}, {9, 9, 9, 20}, {5, 6, 50, 60}},       // empty source changes nothing
      {{5, 6, 50, 60}, {-3, 10, 40, 90}, {-3, 6, 50, 90}},   // smallest rectangle holding both
  };
  for (const Case& c : cases) {
    // The checked-out rectangle stands as both result and max result, so each of the host's
    // rectangles is united with it.
    host.setCheckoutResult(PF_CheckoutResult{c.checkedOut, c.checkedOut, 0, 0});
    PF_PreRenderOutput start = {};
    start.result_rect = c.host;
    start.max_result_rect = c.host;
    const auto run = host.preRender(PF_RenderRequest{}, start);
    ASSERT_EQ(run.err, PF_Err_NONE);
    for (const PF_LRect& r : {run.output.result_rect, run.output.max_result_rect}) {
      EXPECT_EQ(r.left, c.united.left);
      EXPECT_EQ(r.top, c.united.top);
      EXPECT_EQ(r.right, c.united.right);
      EXPECT_EQ(r.bottom, c.united.bottom);
    }
  }
  // A failing check-out leaves the rectangles as they were.
  host.failCall("checkout_layer", 0, 40);
  PF_PreRenderOutput start = {};
  // Only result_rect is set; max_result_rect stays zeroed, and the failed check-out must leave
  // both as given.
  start.result_rect = PF_LRect{1, 1, 2, 2};
  const auto run = host.preRender(PF_RenderRequest{}, start);
  EXPECT_EQ(run.err, 40);
  EXPECT_EQ(run.output.result_rect.right, 2);
  EXPECT_EQ(run.output.max_result_rect.right, 0);
}

TEST_F(RenderCommands, SmartRenderOrder) {
  ASSERT_EQ(host.smartRender(), PF_Err_NONE);
  // Input pixels, then output, then parameters 1 to 9 are checked out in index order, and are
  // checked in in the same order, not reversed.
  EXPECT_THAT(paramTraffic(),
              ElementsAre("checkout_layer_pixels 0", "checkout_output", "checkout_param 1", "checkout_param 2",
                          "checkout_param 3", "checkout_param 4", "checkout_param 5", "checkout_param 6",
                          "checkout_param 7", "checkout_param 8", "checkout_param 9", "checkin_param 1",
                          "checkin_param 2", "checkin_param 3", "checkin_param 4", "checkin_param 5",
                          "checkin_param 6", "checkin_param 7", "checkin_param 8", "checkin_param 9"));
  EXPECT_TRUE(coloursInverted(in, out));
}

TEST_F(RenderCommands, SmartRenderCheckOutFailures) {
  host.failCall("checkout_param", 5, 50);
  EXPECT_EQ(host.smartRender(), 50);
  // Check-out stops at parameter 5, so only parameters 1 to 4, the ones actually held, are checked
  // in.
  EXPECT_THAT(host.log("checkin_param"),
              ElementsAre("checkin_param 1", "checkin_param 2", "checkin_param 3", "checkin_param 4"));
  EXPECT_EQ(host.paramsCheckedOut(), 0);
  EXPECT_EQ(count("copy"), 0);
  EXPECT_EQ(samples(out), before);

  host.clearFaults();
  host.clearLog();
  // kAnyKey makes the output check-out fail whatever its key; parameters are then never checked
  // out, since they come after it.
  host.failCall("checkout_output", testhost::kAnyKey, 51);
  EXPECT_EQ(host.smartRender(), 51);
  EXPECT_EQ(count("checkout_param"), 0);

  host.clearFaults();
  host.clearLog();
  // The input pixel check-out comes first, so its failure also stops the output check-out and
  // leaves the output unchanged.
  host.failCall("checkout_layer_pixels", 0, 52);
  EXPECT_EQ(host.smartRender(), 52);
  EXPECT_EQ(count("checkout_output"), 0);
  EXPECT_EQ(samples(out), before);
}

TEST_F(RenderCommands, SmartRenderFirstErrorWins) {
  host.failCall("checkin_param", 4, 60);
  host.failCall("checkin_param", 7, 61);
  // Both check-ins fail, but the first failure's code, 60, is returned; every parameter is still
  // checked in and the frame is still written.
  EXPECT_EQ(host.smartRender(), 60);
  EXPECT_EQ(host.paramsCheckedOut(), 0);
  EXPECT_TRUE(coloursInverted(in, out));

  // The render's error comes first.
  in.setReportedFormats(0, PF_PixelFormat_INVALID);
  EXPECT_EQ(host.smartRender(), 514);
  EXPECT_EQ(host.paramsCheckedOut(), 0);
}

}  // namespace
}  // namespace render_test
