/*
 * Helpers for render tests: names for apps and layouts, a world's samples flattened row by row,
 * and assertions comparing an output with the test engine's inverted colours or with one fixed
 * colour. RenderTest sets up an effect in a chosen host and can add up to three input and output
 * world pairs. Those pairs are exposed through spare layer parameters and rendered concurrently,
 * one thread per pair, each frame with its own parameter array and out-data but the host's shared
 * in-data.
 */
#include "RenderFixture.h"

#include <cmath>
#include <stdexcept>
#include <thread>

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

// Picks the scale by sample width: one byte gives 255, two bytes give 32767, and any other width
// is taken as float with 1.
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

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

::testing::AssertionResult coloursInverted(const HostWorld& in, const HostWorld& out) {
  const double full = fullScale(out.layout());
  const bool isFloat = full == 1;
  const std::vector<double> a = colours(in), b = colours(out);
  if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (size_t i = 0; i < a.size(); ++i) {
    // Float outputs are expected exactly at 1 - in computed in single precision; integer ones at
    // full - in clamped to [0, full], so an 8-bit 200 expects 55, and may differ by one step.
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
    // Integer channels floor the single-precision product, so 0.1 in 8-bit expects 25 and 0.5
    // expects 127; comparison is exact, and i % 3 walks R, G, B across the interleaved samples.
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

void RenderTest::addThreadWorlds(int count, A_long width, A_long height, uint32_t seed) {
  if (count > kMaxThreadWorlds) throw std::invalid_argument("at most three thread worlds");
  for (int i = 0; i < count; ++i) {
    threadInputs.push_back(std::make_unique<HostWorld>(width, height, PixelLayout::ARGB8));
    threadOutputs.push_back(std::make_unique<HostWorld>(width, height, PixelLayout::ARGB8));
    threadInputs[i]->fillPattern(seed + i);
    // Pair i sits at parameters 10 + 2i and 11 + 2i, so the third pair uses 14 and 15.
    host.setLayerParam(10 + 2 * i, threadInputs[i].get());
    host.setLayerParam(11 + 2 * i, threadOutputs[i].get());
  }
}

PF_Err RenderTest::renderThreadFrame(int i) {
  PF_ParamDef inputParam = host.param(0);
  inputParam.u.ld = *threadInputs[i]->def();
  PF_ParamDef* params[testhost::kMaxParams];
  // Slot 0 is replaced by a local copy carrying the thread's input, so threads never write the
  // host's own input parameter.
  for (int p = 0; p < testhost::kMaxParams; ++p) params[p] = host.paramArray()[p];
  params[0] = &inputParam;
  PF_OutData outData = {};
  return plugin.entryPoint()(PF_Cmd_RENDER, &host.inData(), &outData, params, threadOutputs[i]->def(), nullptr);
}

std::vector<PF_Err> RenderTest::renderThreadFramesConcurrently(int framesEach) {
  const size_t n = threadInputs.size();
  // Each thread writes only its own slice of errs, starting at i * framesEach, and a slot left at
  // -1 was never rendered; all threads are joined before errs is returned.
  std::vector<PF_Err> errs(n * size_t(framesEach), -1);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < n; ++i)
    threads.emplace_back([this, i, framesEach, &errs] {
      for (int f = 0; f < framesEach; ++f) errs[i * size_t(framesEach) + size_t(f)] = renderThreadFrame(int(i));
    });
  for (std::thread& t : threads) t.join();
  return errs;
}

}  // namespace render_test
