// The frame render path through the host interface: layouts, strides, alpha, the pass-through
// gate, format identification per host and its failures. The test engine inverts the colours.
#include <tuple>

#include "RenderFixture.h"

namespace render_test {
namespace {

// How the host lays out its rows.
struct Rows {
  // Becomes part of the generated test name, so it may hold only letters, digits and underscores.
  const char* name;
  A_long padding;
  bool bottomUp;
};
// Three row shapes: rows back to back, rows with extra padding, and padded rows stored bottom-up.
constexpr Rows kRowShapes[] = {{"packed", 0, false}, {"padded", 20, false}, {"bottomUp", 12, true}};

// Each instance is one host, one pixel layout and one row shape; the list is built by Combine
// below.
class LayoutRender : public RenderTest,
                     public ::testing::WithParamInterface<std::tuple<App, PixelLayout, Rows>> {};

TEST_P(LayoutRender, EveryLayoutAndRowShapeConverts) {
  const auto [app, layout, rows] = GetParam();
  setUpEffect(app);
  // 41 rows: the conversions run on worker threads.
  HostWorld in(256, 41, layout, rows.padding, rows.bottomUp), out(256, 41, layout, rows.padding + 4, !rows.bottomUp);
  in.fillPattern(1);
  out.fillPattern(2);
  // Kept so a refused frame can be shown to leave the output exactly as it was.
  const std::vector<double> outBefore = samples(out);
  host.setInput(&in);
  host.setOutput(&out);

  const PF_Err err = host.smartRender();
  // Checked before the early return, so layouts that After Effects refuses must not write outside
  // their rows either.
  EXPECT_TRUE(in.outsideIntact());
  EXPECT_TRUE(out.outsideIntact());
  // After Effects cannot describe some layouts; for those the render must return 514 and leave
  // every output sample as it was.
  if (app == App::AfterEffects && !afterEffectsHas(layout)) {
    EXPECT_EQ(err, 514);
    EXPECT_EQ(samples(out), outBefore);
    return;
  }
  ASSERT_EQ(err, PF_Err_NONE);
  // The test engine inverts colours, so inversion shows the frame went through the engine and came
  // back in the right layout and row order; alpha must pass through unchanged.
  EXPECT_TRUE(coloursInverted(in, out));
  EXPECT_EQ(alphas(out), alphas(in));
}

// Two hosts times every layout in kAllLayouts times the three row shapes.
INSTANTIATE_TEST_SUITE_P(
    All, LayoutRender,
    ::testing::Combine(::testing::Values(App::AfterEffects, App::Premiere), ::testing::ValuesIn(kAllLayouts),
                       ::testing::ValuesIn(kRowShapes)),
    [](const auto& info) {
      return std::string(appName(std::get<0>(info.param))) + "_" + layoutName(std::get<1>(info.param)) + "_" +
             std::get<2>(info.param).name;
    });

class PathInBothHosts : public RenderTest, public ::testing::WithParamInterface<App> {
 protected:
  void SetUp() override { setUpEffect(GetParam()); }
};
INSTANTIATE_TEST_SUITE_P(Hosts, PathInBothHosts, ::testing::Values(App::AfterEffects, App::Premiere),
                         [](const auto& info) { return std::string(appName(info.param)); });

// The gate needs an input at least 256 wide; a style layer, if present, must be at least 32 wide,
// and Style Transfer needs one. For example, 256 wide with a 31-wide style is refused even in
// Cartoon.
TEST_P(PathInBothHosts, GateByInputWidthStyleWidthAndMode) {
  struct Case {
    A_long inputWidth;
    // When zero, no style world is passed to the host at all (see the setLayerParam call below).
    A_long styleWidth;  // 0: no style layer
    int mode;
    bool processed;
  };
  const Case cases[] = {
      {255, 0, kCartoon, false},       {256, 0, kCartoon, true},        {256, 0, kStyleTransfer, false},
      {256, 1, kCartoon, false},       {256, 31, kCartoon, false},      {256, 31, kStyleTransfer, false},
      {256, 32, kCartoon, true},       {256, 32, kStyleTransfer, true}, {255, 32, kStyleTransfer, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.inputWidth << " wide, style " << c.styleWidth << ", mode " << c.mode);
    HostWorld in(c.inputWidth, 3, PixelLayout::ARGB8), out(c.inputWidth, 3, PixelLayout::ARGB8);
    HostWorld style(c.styleWidth, 4, PixelLayout::ARGB8);
    in.fillPattern(3);
    style.fillPattern(4);
    host.setInput(&in);
    host.setOutput(&out);
    host.setLayerParam(PARAM_STYLE_IMAGE, c.styleWidth ? &style : nullptr);
    setMode(c.mode);
    // Clears the call log so askedForFormat and count see only this frame's host calls.
    host.clearLog();
    ASSERT_EQ(host.smartRender(), PF_Err_NONE);
    // The pixel format is asked for only when the frame passes the gate; a refused frame never
    // needs a work format.
    EXPECT_EQ(askedForFormat(), c.processed);
    // One copy is made whether or not the frame passes the gate: a refused frame is shown as its
    // input.
    EXPECT_EQ(count("copy"), 1);
    if (c.processed)
      EXPECT_TRUE(coloursInverted(in, out));
    else
      EXPECT_EQ(samples(out), samples(in));
    EXPECT_EQ(alphas(out), alphas(in));
  }
}

// If the plug-in read the format code of the world its host does not ask, it would get a code it
// does not know and the frame would not be inverted.
TEST_P(PathInBothHosts, WorkFormatComesFromTheHostsDecidingWorld) {
  // Premiere asks the output world, After Effects the input world; the other world's code is
  // never looked at.
  HostWorld in(256, 2, PixelLayout::BGRA8), out(256, 2, PixelLayout::BGRA8);
  in.fillPattern(5);
  HostWorld& ignored = GetParam() == App::Premiere ? in : out;
  ignored.setReportedFormats(0x12345678, 0x12345678);
  host.setInput(&in);
  host.setOutput(&out);
  ASSERT_EQ(host.smartRender(), PF_Err_NONE);
  EXPECT_TRUE(coloursInverted(in, out));
  // Exactly one format call, under the name the host gives it, proves the plug-in asked once and
  // only the deciding world.
  EXPECT_EQ(count(GetParam() == App::Premiere ? "GetPixelFormat" : "PF_GetPixelFormat"), 1);
}

// An unknown format must fail the render with 514 before anything is written to the output and
// with no host suite left held.
TEST_P(PathInBothHosts, UnknownFormatFailsWithoutTouchingTheOutput) {
  const bool premiere = GetParam() == App::Premiere;
  struct Case {
    const char* what;
    bool unknownInput, unknownOutput, unknownStyle;
    int mode;
  };
  const Case cases[] = {
      {"frame", true, true, false, kCartoon},
      {"style layer in Cartoon mode", false, false, true, kCartoon},
      {"style layer in Style Transfer mode", false, false, true, kStyleTransfer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostWorld in(256, 2, PixelLayout::ARGB8), out(256, 2, PixelLayout::ARGB8), style(64, 2, PixelLayout::ARGB8);
    in.fillPattern(6);
    out.fillPattern(7);
    // Both worlds report the unknown code, so the failure appears whichever world the host asks.
    if (c.unknownInput) in.setReportedFormats(0x11111111, 0x11111111);
    if (c.unknownOutput) out.setReportedFormats(0x11111111, 0x11111111);
    if (c.unknownStyle) style.setReportedFormats(0x11111111, 0x11111111);
    const std::vector<double> before = samples(out);
    host.setInput(&in);
    host.setOutput(&out);
    host.setLayerParam(PARAM_STYLE_IMAGE, &style);
    setMode(c.mode);
    host.clearLog();
    // After Effects reads the style layer in the input's layout and never asks for its format.
    const PF_Err expected = !premiere && c.unknownStyle ? PF_Err_NONE : 514;
    // In After Effects an unknown code on the style layer is never seen, so that frame renders
    // normally.
    EXPECT_EQ(host.smartRender(), expected);
    // On failure neither the output is written nor a copy made.
    if (expected == 514) {
      EXPECT_EQ(samples(out), before);
      EXPECT_EQ(count("copy"), 0);
    }
    // Holds in every case, including the successful ones: each acquired suite is released.
    EXPECT_EQ(host.suitesHeld(), 0);
  }
}

TEST_P(PathInBothHosts, FormatCallThatWritesNothing) {
  // Premiere's preset is "bgra"; After Effects' is the invalid format.
  HostWorld in(256, 2, PixelLayout::BGRA8), out(256, 2, PixelLayout::BGRA8);
  in.fillPattern(8);
  out.fillPattern(9);
  const std::vector<double> before = samples(out);
  host.setInput(&in);
  host.setOutput(&out);
  // The format call returns without writing, so the plug-in works from its preset value.
  host.setPixelFormatWritesNothing(true);
  if (GetParam() == App::Premiere) {
    EXPECT_EQ(host.smartRender(), PF_Err_NONE);
    EXPECT_TRUE(coloursInverted(in, out));
  } else {
    // The invalid preset fails the render as an unknown format, leaving the output untouched.
    EXPECT_EQ(host.smartRender(), 514);
    EXPECT_EQ(samples(out), before);
  }
}

TEST_P(PathInBothHosts, StyleLayerLayout) {
  // Style Transfer with the overlay on: the pasted pixels show how the style layer was read.
  // After Effects reads it in the input's layout (here ARGB over BGRA bytes), Premiere in its own.
  HostWorld in(256, 8, PixelLayout::ARGB8), out(256, 8, PixelLayout::ARGB8), style(32, 2, PixelLayout::BGRA8);
  in.fillPattern(10);
  style.fillPattern(11);
  host.setInput(&in);
  host.setOutput(&out);
  host.setLayerParam(PARAM_STYLE_IMAGE, &style);
  setMode(kStyleTransfer);
  host.param(PARAM_SHOW_OVERLAY).u.bd.value = 1;
  ASSERT_EQ(host.smartRender(), PF_Err_NONE);
  // Centre (128, 4): rows 3 and 4, columns 112 to 143 show the style.
  // ARGB's red sample sits where BGRA keeps green.
  const testhost::Channel readAsRed = GetParam() == App::Premiere ? testhost::R : testhost::G;
  // Walks the 32 by 2 style layer and finds each of its pixels pasted at column 112 plus x, row 3
  // plus y, within one step of the style sample read in the host's layout.
  for (A_long y = 0; y < 2; ++y)
    for (A_long x = 0; x < 32; ++x)
      EXPECT_NEAR(out.sample(112 + x, 3 + y, testhost::R), style.sample(x, y, readAsRed), 1) << x << "," << y;
  EXPECT_EQ(alphas(out), alphas(in));
}

// Builds the host by hand instead of through RenderTest so the suite can be taken away after
// parameter setup and before the render.
TEST(RenderPathPremiere, MissingPixelFormatSuite) {
  testhost::PluginLibrary plugin(TAVELO_PLUGIN_PATH);
  testhost::TestHost host(plugin, App::Premiere);
  ASSERT_EQ(host.globalSetup(), PF_Err_NONE);
  ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
  HostWorld in(256, 2, PixelLayout::BGRA8), out(256, 2, PixelLayout::BGRA8);
  in.fillPattern(12);
  out.fillPattern(13);
  const std::vector<double> before = samples(out);
  host.setInput(&in);
  host.setOutput(&out);
  host.setSuiteMissing("PF Pixel Format Suite");
  // Cleared so the display-error flag checked below can only have been set by this render.
  host.outData().out_flags = 0;
  EXPECT_EQ(host.smartRender(), A_Err_MISSING_SUITE);
  EXPECT_STREQ(host.outData().return_msg, "Not able to acquire AEFX Suite.");
  EXPECT_TRUE(host.outData().out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
  EXPECT_EQ(samples(out), before);
  // Even on this early failure, all checked-out parameters and acquired suites are returned.
  EXPECT_EQ(host.paramsCheckedOut(), 0);
  EXPECT_EQ(host.suitesHeld(), 0);
}

// After Effects with a 16-bit ARGB frame of two rows; each test starts from a known output and
// cleared out flags.
class RenderPathAfterEffects : public RenderTest {
 protected:
  void SetUp() override {
    setUpEffect(App::AfterEffects);
    in.fillPattern(14);
    out.fillPattern(15);
    before = samples(out);
    host.setInput(&in);
    host.setOutput(&out);
    host.outData().out_flags = 0;
  }
  HostWorld in{256, 2, PixelLayout::ARGB16};
  HostWorld out{256, 2, PixelLayout::ARGB16};
  std::vector<double> before;
};

// A suite the host lacks and a suite it returns as null must both fail with 514 and the same
// message, leave the output as it was and hold no suites.
TEST_F(RenderPathAfterEffects, WorldSuiteUnavailable) {
  for (bool nullSuite : {false, true}) {
    SCOPED_TRACE(nullSuite ? "null suite" : "missing suite");
    host.setSuiteMissing("PF World Suite", !nullSuite);
    host.setSuiteNull("PF World Suite", nullSuite);
    // Cleared on each pass so the second pass cannot succeed on the message left by the first.
    host.outData().return_msg[0] = 0;
    EXPECT_EQ(host.smartRender(), 514);
    EXPECT_STREQ(host.outData().return_msg, "Couldn't load suite.");
    EXPECT_TRUE(host.outData().out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
    EXPECT_EQ(samples(out), before);
    EXPECT_EQ(host.suitesHeld(), 0);
  }
}

// Without the basic suite the render fails with PF_Err_BAD_CALLBACK_PARAM before any parameter is
// checked out.
TEST_F(RenderPathAfterEffects, NoBasicSuite) {
  host.setBasicSuitePresent(false);
  EXPECT_EQ(host.smartRender(), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(samples(out), before);
  EXPECT_EQ(host.paramsCheckedOut(), 0);
}

// The host's format call reports error 7; the render returns that error and makes no copy, yet the
// colours still come out inverted.
TEST_F(RenderPathAfterEffects, FormatErrorWithKnownFormatSkipsTheCopy) {
  host.failCall("PF_GetPixelFormat", testhost::kAnyKey, 7);
  EXPECT_EQ(host.smartRender(), 7);
  EXPECT_EQ(count("copy"), 0);
  EXPECT_TRUE(coloursInverted(in, out));
  // Alpha stays as the host gave it: no copy was made.
  std::vector<double> alphaBefore;
  // Takes every fourth sample of the output from before the render, starting at index 3, as the
  // alpha it must still hold.
  for (size_t i = 3; i < before.size(); i += 4) alphaBefore.push_back(before[i]);
  EXPECT_EQ(alphas(out), alphaBefore);
}

// A copy that fails with 9 makes the render return 9, but the stylised colours are still written.
TEST_F(RenderPathAfterEffects, FailedCopyStillStylises) {
  host.failCall("copy", testhost::kAnyKey, 9);
  EXPECT_EQ(host.smartRender(), 9);
  EXPECT_TRUE(coloursInverted(in, out));
}

}  // namespace
}  // namespace render_test
