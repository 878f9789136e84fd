#include "RenderFixture.h"

#include <cmath>

namespace render_test {

const char* appName(App app) { return app == App::Premiere ? "Premiere" : "AfterEffects"; }

const char* layoutName(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::ARGB8: return "ARGB8";
    case PixelLayout::ARGB16: return "ARGB16";
    case PixelLayout::ARGBFloat: return "ARGBFloat";
    case PixelLayout::BGRA8: return "BGRA8";
    case PixelLayout::BGRA16: return "BGRA16";
    case PixelLayout::BGRAFloat: return "BGRAFloat";
  }
  return "?";
}

bool afterEffectsHas(PixelLayout layout) { return testhost::afterEffectsFormatOf(layout) != PF_PixelFormat_INVALID; }

double fullScale(PixelLayout layout) {
  switch (testhost::bytesPerSample(layout)) {
    case 1: return 255;
    case 2: return 32767;
    default: return 1;
  }
}

namespace {
std::vector<double> channelSamples(const HostWorld& world, std::initializer_list<testhost::Channel> channels) {
  std::vector<double> v;
  for (A_long y = 0; y < world.height(); ++y)
    for (A_long x = 0; x < world.width(); ++x)
      for (testhost::Channel c : channels) v.push_back(world.sample(x, y, c));
  return v;
}
}  // namespace

std::vector<double> samples(const HostWorld& world) {
  return channelSamples(world, {testhost::R, testhost::G, testhost::B, testhost::A});
}
std::vector<double> colours(const HostWorld& world) {
  return channelSamples(world, {testhost::R, testhost::G, testhost::B});
}
std::vector<double> alphas(const HostWorld& world) { return channelSamples(world, {testhost::A}); }

::testing::AssertionResult coloursInverted(const HostWorld& in, const HostWorld& out) {
  const double full = fullScale(out.layout());
  const bool isFloat = full == 1;
  const std::vector<double> a = colours(in), b = colours(out);
  if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (size_t i = 0; i < a.size(); ++i) {
    const double expected = isFloat ? double(1.0f - float(a[i])) : std::max(0.0, std::min(full, full - a[i]));
    if (std::fabs(b[i] - expected) > (isFloat ? 0.0 : 1.0))
      return ::testing::AssertionFailure() << "sample " << i << ": " << b[i] << " for input " << a[i];
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult coloursAre(const HostWorld& out, double r, double g, double b) {
  const double full = fullScale(out.layout());
  const double want[3] = {r, g, b};
  const std::vector<double> v = colours(out);
  for (size_t i = 0; i < v.size(); ++i) {
    const double expected = full == 1 ? double(float(want[i % 3])) : std::floor(float(want[i % 3]) * float(full));
    if (v[i] != expected) return ::testing::AssertionFailure() << "sample " << i << ": " << v[i] << " != " << expected;
  }
  return ::testing::AssertionSuccess();
}

void RenderTest::setUpEffect(App app) {
  host.setApp(app);
  ASSERT_EQ(host.globalSetup(), PF_Err_NONE);
  ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
  host.clearLog();
}

bool RenderTest::askedForFormat() const { return count("GetPixelFormat") + count("PF_GetPixelFormat") > 0; }

}  // namespace render_test
