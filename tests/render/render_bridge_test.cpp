// The engine bridge through the host interface, with the test engine: the engine's life, the
// settings it is given, the no-GPU fallback, contrast and overlay.
#include <gmock/gmock.h>

#include <cstdlib>
#include <cstring>

#include "RenderFixture.h"
#include "fxLevels.h"

namespace render_test {
namespace {

using ::testing::HasSubstr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

class Bridge : public RenderTest {
 protected:
  void SetUp() override {
    setUpEffect(App::Premiere);
    in.fillPattern(30);
    host.setInput(&in);
    host.setOutput(&out);
  }
  // Smart-renders one frame and returns what went to standard output.
  std::string renderFrame(PF_Err expected = PF_Err_NONE) {
    CaptureStdout();
    const PF_Err err = host.smartRender();
    std::string printed = GetCapturedStdout();
    EXPECT_EQ(err, expected);
    return printed;
  }
  HostWorld in{256, 6, PixelLayout::BGRAFloat};
  HostWorld out{256, 6, PixelLayout::BGRAFloat};
};

TEST_F(Bridge, EngineIsCreatedOnTheFirstFrameAndKeptUntilSetDown) {
  std::string printed = renderFrame() + renderFrame();
  EXPECT_EQ(occurrences(printed, "fake engine: constructed"), 1);
  EXPECT_EQ(occurrences(printed, "fake engine: load ''"), 1);
  EXPECT_EQ(occurrences(printed, "processCartoon"), 2);

  CaptureStdout();
  EXPECT_EQ(host.globalSetdown(), PF_Err_NONE);
  EXPECT_EQ(host.globalSetdown(), PF_Err_NONE);
  EXPECT_EQ(occurrences(GetCapturedStdout(), "fake engine: destroyed"), 1);

  ASSERT_EQ(host.globalSetup(), PF_Err_NONE);
  EXPECT_EQ(occurrences(renderFrame(), "fake engine: constructed"), 1);
}

TEST_F(Bridge, SettingsFromTheSliders) {
  setSlider(PARAM_CARTOON_STRENGTH, 0);
  setSlider(PARAM_STYLE_SCALE, 50);
  setSlider(PARAM_LUMA, 50);
  setSlider(PARAM_CHROMA, 50);
  setSlider(PARAM_STYLE_LIGHT, 100);
  EXPECT_THAT(renderFrame(), HasSubstr("processCartoon isCartoon=1 overlap=128 scaleFactor=0.500000 "
                                       "lumaWeight=0.250000 chromaWeight=0.500000 gain=11.000000"));

  HostWorld style(40, 4, PixelLayout::BGRAFloat);
  host.setLayerParam(PARAM_STYLE_IMAGE, &style);
  setMode(kStyleTransfer);
  setSlider(PARAM_CARTOON_STRENGTH, 100);
  setSlider(PARAM_STYLE_SCALE, 100);
  setSlider(PARAM_STYLE_LIGHT, 0);
  setSlider(PARAM_LUMA, 100);
  setSlider(PARAM_CHROMA, 0);
  EXPECT_THAT(renderFrame(), HasSubstr("process isCartoon=0 overlap=16 scaleFactor=0.250000 "
                                       "lumaWeight=1.000000 chromaWeight=0.000000 gain=2.000000"));
}

TEST_F(Bridge, NoSuitableGpuPaintsTheFallbackColourEveryFrame) {
  ::setenv("TAVELO_FAKE_NO_GPU", "1", 1);
  for (PixelLayout layout : {PixelLayout::BGRAFloat, PixelLayout::BGRA8, PixelLayout::BGRA16}) {
    SCOPED_TRACE(layoutName(layout));
    HostWorld in8(256, 3, layout), out8(256, 3, layout);
    in8.fillPattern(31);
    out8.fillPattern(32);
    host.setInput(&in8);
    host.setOutput(&out8);
    host.param(PARAM_CONTRAST).u.fs_d.value = 80;  // neither contrast nor overlay runs
    const std::string printed = renderFrame();
    EXPECT_EQ(occurrences(printed, "   GPU is not suitable for Tavelo.\n"), 1);
    EXPECT_EQ(occurrences(printed, "fake engine: constructed"), 1);
    EXPECT_EQ(occurrences(printed, "load"), 0);
    EXPECT_TRUE(coloursAre(out8, 0.1, 0.5, 0.1));
    EXPECT_EQ(alphas(out8), alphas(in8));
  }
  ::unsetenv("TAVELO_FAKE_NO_GPU");
  host.setInput(&in);
  host.setOutput(&out);
  EXPECT_THAT(renderFrame(), HasSubstr("load ''"));
}

// The engine's output (inverted input) as a float RGB image.
ORBIK::Image invertedInput(const HostWorld& in) {
  ORBIK::Image img(in.width(), in.height(), ORBIK::DEPTH_32F, 3);
  float* p = static_cast<float*>(img.data);
  for (A_long y = 0; y < in.height(); ++y)
    for (A_long x = 0; x < in.width(); ++x)
      for (int c = 0; c < 3; ++c) *p++ = 1.0f - float(in.sample(x, y, testhost::Channel(c)));
  return img;
}

TEST_F(Bridge, ContrastStretchesTheEnginesOutput) {
  setSlider(PARAM_CONTRAST, 0);
  renderFrame();
  EXPECT_TRUE(coloursInverted(in, out));

  setSlider(PARAM_CONTRAST, 1);
  renderFrame();
  ORBIK::Image expected = invertedInput(in);
  simpleWhiteBalance(expected, expected, 0.0f, 0.01f);
  const float* e = static_cast<const float*>(expected.data);
  std::vector<double> want(e, e + 256 * 6 * 3);
  EXPECT_EQ(colours(out), want);
  EXPECT_FALSE(coloursInverted(in, out));
}

// Whether the 256 x 6 output shows `under` (float RGB) with the 64 x 2 style's own values in rows 2
// and 3, columns 96 to 159.
void expectOverlaid(const HostWorld& out, const HostWorld& style, const float* under, double tolerance) {
  for (A_long y = 0; y < 6; ++y)
    for (A_long x = 0; x < 256; ++x)
      for (int c = 0; c < 3; ++c) {
        const bool pasted = y >= 2 && y < 4 && x >= 96 && x < 160;
        const double want = pasted ? style.sample(x - 96, y - 2, testhost::Channel(c))
                                   : double(under[(size_t(y) * 256 + x) * 3 + c]);
        ASSERT_NEAR(out.sample(x, y, testhost::Channel(c)), want, tolerance) << x << "," << y << "," << c;
      }
}

TEST_F(Bridge, OverlayOnlyInStyleTransferAndAfterContrast) {
  HostWorld style(64, 2, PixelLayout::BGRAFloat);
  style.fillPattern(33);
  host.setLayerParam(PARAM_STYLE_IMAGE, &style);
  host.param(PARAM_SHOW_OVERLAY).u.bd.value = 1;
  setSlider(PARAM_CONTRAST, 100);

  // Cartoon mode never pastes the style image.
  renderFrame();
  ORBIK::Image expected = invertedInput(in);
  simpleWhiteBalance(expected, expected, 0.0f, 1.0f);
  const float* e = static_cast<const float*>(expected.data);
  EXPECT_EQ(colours(out), std::vector<double>(e, e + 256 * 6 * 3));

  // Style Transfer: rows 2 and 3, columns 96 to 159 hold the style's own, unstretched values.
  setMode(kStyleTransfer);
  renderFrame();
  expectOverlaid(out, style, e, 0.0);
  EXPECT_EQ(alphas(out), alphas(in));
}

// Sets an environment variable that the test engine reads, for as long as it lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  const char* name_;
};

TEST(BridgeMemory, RefusedFrameImageIsAnOutOfMemoryErrorAndTheNextFrameRenders) {
  // The heap refuses the second frame's input image (the plug-in's fifth image buffer), once the
  // engine exists. The host gets the out-of-memory error with the allocation message; the frame's
  // lock, images, parameters and suites are given back, and the next frame renders with the same
  // engine.
  ScopedEnv refuse("TAVELO_FAKE_REFUSE_IMAGE", "5");
  testhost::PluginLibrary plugin(TAVELO_PLUGIN_PATH);
  testhost::TestHost host(plugin, App::Premiere);
  ASSERT_EQ(host.globalSetup(), PF_Err_NONE);
  ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
  HostWorld in(256, 6, PixelLayout::BGRA8), out(256, 6, PixelLayout::BGRA8);
  in.fillPattern(35);
  host.setInput(&in);
  host.setOutput(&out);

  CaptureStdout();
  EXPECT_EQ(host.smartRender(), PF_Err_NONE);
  EXPECT_EQ(host.smartRender(), PF_Err_OUT_OF_MEMORY);
  EXPECT_STREQ(host.outData().return_msg, "Failed to allocate 18432 bytes in styleAPI/common/fxImage : 82");
  EXPECT_TRUE(host.outData().out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
  EXPECT_EQ(host.paramsCheckedOut(), 0);
  EXPECT_EQ(host.suitesHeld(), 0);

  out.fillPattern(36);
  EXPECT_EQ(host.smartRender(), PF_Err_NONE);
  const std::string printed = GetCapturedStdout();
  EXPECT_EQ(occurrences(printed, "fake engine: constructed"), 1);
  EXPECT_EQ(occurrences(printed, "processCartoon"), 2);
  EXPECT_TRUE(coloursInverted(in, out));
}

TEST_F(Bridge, StyleLayerBeyondTheSampleRangeIsAnOutOfMemoryError) {
  // A 30000 x 30000 style layer: its float RGB copy (10.8 GB, 2.7 billion samples) is refused
  // before the heap is asked. Cartoon mode never reads the layer's pixels, so the world needs
  // only its size; the output is not touched.
  HostWorld style(64, 2, PixelLayout::BGRAFloat);
  host.setLayerParam(PARAM_STYLE_IMAGE, &style);
  PF_LayerDef& layer = host.param(PARAM_STYLE_IMAGE).u.ld;
  layer.width = layer.height = 30000;
  out.fillPattern(34);
  const std::vector<double> before = samples(out);
  host.outData().out_flags = 0;
  renderFrame(PF_Err_OUT_OF_MEMORY);
  EXPECT_STREQ(host.outData().return_msg,
               "Failed to allocate 10800000000 bytes in styleAPI/common/fxImage : 82");
  EXPECT_EQ(samples(out), before);
  EXPECT_EQ(host.paramsCheckedOut(), 0);

  host.setLayerParam(PARAM_STYLE_IMAGE, &style);
  renderFrame();
  EXPECT_TRUE(coloursInverted(in, out));
}

TEST_F(Bridge, EngineWhoseLoadFailsIsNotKept) {
  std::string printed;
  {
    ScopedEnv failLoad("TAVELO_FAKE_LOAD_FAILS", "1");
    printed = renderFrame(PF_Err_OUT_OF_MEMORY);
  }
  EXPECT_EQ(occurrences(printed, "fake engine: destroyed"), 1);
  EXPECT_EQ(occurrences(printed, "processCartoon"), 0);
  printed = renderFrame();
  EXPECT_EQ(occurrences(printed, "fake engine: constructed"), 1);
  EXPECT_EQ(occurrences(printed, "load ''"), 1);
  EXPECT_TRUE(coloursInverted(in, out));
}

// An engine that cannot go on: its load left out part of what frames use, or its device was lost
// during the frame. The frame shows the input (as converted to and from the working format),
// stretched and with the overlay as a processed frame would be; the engine is discarded, and each
// frame builds a new one.
struct EngineFault {
  const char* name;
  const char* env;
  const char* value;
  const char* message;  // on standard error
  int runs;             // of the engine a frame
};

std::ostream& operator<<(std::ostream& os, const EngineFault& f) { return os << f.name; }

class EngineNotKept : public Bridge, public ::testing::WithParamInterface<EngineFault> {};
INSTANTIATE_TEST_SUITE_P(
    Faults, EngineNotKept,
    ::testing::Values(EngineFault{"IncompleteLoad", "TAVELO_FAKE_LOAD_MISSING", "mtxR3 network, blend pipeline",
                                  "could not load mtxR3 network, blend pipeline", 0},
                      EngineFault{"DeviceLost", "TAVELO_FAKE_DEVICE_LOST", "1", "lost its GPU device", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(EngineNotKept, FrameShowsTheInputWithContrastAndOverlay) {
  const EngineFault& f = GetParam();
  HostWorld style(64, 2, PixelLayout::BGRAFloat);
  style.fillPattern(37);
  host.setLayerParam(PARAM_STYLE_IMAGE, &style);
  host.param(PARAM_SHOW_OVERLAY).u.bd.value = 1;
  setSlider(PARAM_CONTRAST, 60);
  setMode(kStyleTransfer);
  ORBIK::Image expected(256, 6, ORBIK::DEPTH_32F, 3);
  float* e = static_cast<float*>(expected.data);
  for (A_long y = 0; y < 6; ++y)
    for (A_long x = 0; x < 256; ++x)
      for (int c = 0; c < 3; ++c) e[(size_t(y) * 256 + x) * 3 + c] = float(in.sample(x, y, testhost::Channel(c)));
  simpleWhiteBalance(expected, expected, 0.0f, 0.6f);
  {
    ScopedEnv fault(f.env, f.value);
    for (int frame = 0; frame < 2; ++frame) {
      out.fillPattern(38 + frame);
      ::testing::internal::CaptureStderr();
      const std::string printed = renderFrame();
      EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr(f.message));
      EXPECT_EQ(occurrences(printed, "fake engine: constructed"), 1);
      EXPECT_EQ(occurrences(printed, "fake engine: destroyed"), 1);
      EXPECT_EQ(occurrences(printed, "fake engine: process"), f.runs);
      expectOverlaid(out, style, e, 1e-6);
      EXPECT_EQ(alphas(out), alphas(in));
    }
  }
  const std::string printed = renderFrame();
  EXPECT_EQ(occurrences(printed, "fake engine: constructed"), 1);
  EXPECT_EQ(occurrences(printed, "fake engine: destroyed"), 0);
  EXPECT_EQ(occurrences(printed, "process"), 1);
}

}  // namespace
}  // namespace render_test
