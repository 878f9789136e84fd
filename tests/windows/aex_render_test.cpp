// A Cartoon frame rendered through Tavelo.aex's EffectMain, as Premiere Pro asks for
// it, on the Vulkan device wine exposes: the whole Windows deliverable at work
// (resources read by the loader, precompiled shaders, the Windows cartoon weights).
#include <cmath>

#include "HostWorld.h"
#include "PlainSettings.h"
#include "PluginLibrary.h"
#include "TestHost.h"
#include "WinCheck.h"

using testhost::HostWorld;
using testhost::PixelLayout;

WIN_CASE(CartoonFrameThroughEffectMain) {
  testhost::PluginLibrary plugin(TAVELO_AEX_PATH);
  testhost::TestHost host(plugin, testhost::App::Premiere);
  CHECK_EQ(host.globalSetup(), PF_Err_NONE);
  CHECK_EQ(host.paramsSetup(), PF_Err_NONE);
  setPlainSettings(host, 1);  // Cartoon

  HostWorld in(272, 12, PixelLayout::BGRAFloat), out(272, 12, PixelLayout::BGRAFloat);
  in.fillPattern();
  host.setInput(&in);
  host.setOutput(&out);
  CHECK_EQ(host.smartRender(), PF_Err_NONE);

  // The Windows cartoon weights map a pixel (r, g, b) to
  // (1 - r, 0.75 - 0.5 g, 0.625 - 0.25 b); alpha is the input's.
  int bad = 0;
  for (A_long y = 0; y < in.height(); ++y)
    for (A_long x = 0; x < in.width(); ++x) {
      const double r = in.sample(x, y, testhost::R), g = in.sample(x, y, testhost::G),
                   b = in.sample(x, y, testhost::B);
      const double expected[4] = {1 - r, 0.75 - 0.5 * g, 0.625 - 0.25 * b, in.sample(x, y, testhost::A)};
      for (int c = 0; c < 4; ++c)
        if (!(std::fabs(out.sample(x, y, testhost::Channel(c)) - expected[c]) <= 1e-4)) ++bad;
    }
  CHECK_EQ(bad, 0);
  CHECK_EQ(host.globalSetdown(), PF_Err_NONE);
}

int main(int argc, char** argv) { return wincheck::runAll(argc, argv); }
