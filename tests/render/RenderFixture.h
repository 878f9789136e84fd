// A test host in front of a plug-in for render tests, and checks on host worlds.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AeParams.h"
#include "HostWorld.h"
#include "PluginLibrary.h"
#include "TestHost.h"

namespace render_test {

using testhost::App;
using testhost::HostWorld;
using testhost::PixelLayout;

// Popup values of the two modes.
constexpr int kCartoon = 1, kStyleTransfer = 2;

const char* appName(App app);
const char* layoutName(PixelLayout layout);
constexpr PixelLayout kAllLayouts[] = {PixelLayout::ARGB8,  PixelLayout::ARGB16, PixelLayout::ARGBFloat,
                                       PixelLayout::BGRA8,  PixelLayout::BGRA16, PixelLayout::BGRAFloat};
// Whether After Effects reports the layout (it has no 16-bit or float BGRA).
bool afterEffectsHas(PixelLayout layout);

// Full intensity of a layout's samples: 255, 32767 or 1.
double fullScale(PixelLayout layout);

// Every sample of a world (pixels only), for before/after comparisons.
std::vector<double> samples(const HostWorld& world);
// The colour (R, G, B) or alpha samples of a world.
std::vector<double> colours(const HostWorld& world);
std::vector<double> alphas(const HostWorld& world);

// How often `what` occurs in `text`.
int occurrences(const std::string& text, const std::string& what);

// Whether out's colours are full - in's (the test engine's work), within one step for integers.
::testing::AssertionResult coloursInverted(const HostWorld& in, const HostWorld& out);
// Whether every pixel's colour is (r, g, b) as the backward conversion writes it.
::testing::AssertionResult coloursAre(const HostWorld& out, double r, double g, double b);

class RenderTest : public ::testing::Test {
 protected:
  RenderTest() : plugin(TAVELO_PLUGIN_PATH), host(plugin) {}

  // Global set-up and parameter set-up in the given host, then a clean log.
  void setUpEffect(App app);
  void setMode(int popupValue) { host.param(PARAM_STYLE_MODE).u.pd.value = popupValue; }
  void setSlider(int index, double value) { host.param(index).u.fs_d.value = value; }
  // Whether the plug-in asked the host for a pixel format.
  bool askedForFormat() const;
  // Log lines that start with the prefix.
  int count(const std::string& prefix) const { return int(host.log(prefix).size()); }

  // Frames of concurrent host threads: input i is rendered into output i with the plain render
  // command and a parameter array of the thread's own. The host knows the worlds through its
  // spare layer parameters 10 to 15, so there are at most three pairs.
  static constexpr int kMaxThreadWorlds = 3;
  void addThreadWorlds(int count, A_long width, A_long height, uint32_t seed);
  PF_Err renderThreadFrame(int i);
  // Every pair rendered framesEach times, each pair on its own thread, all at once; the errors.
  std::vector<PF_Err> renderThreadFramesConcurrently(int framesEach);

  testhost::PluginLibrary plugin;
  testhost::TestHost host;
  std::vector<std::unique_ptr<HostWorld>> threadInputs, threadOutputs;
};

}  // namespace render_test
