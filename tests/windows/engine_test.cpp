// The style engine in the Windows build, under wine: GPU choice by the Windows rule,
// the weights read from this program's own resources (engine_resources.rc.in: the
// Windows cartoon weights, a short 112 and no 113 to 115), and a Cartoon frame.
#include <cmath>
#include <memory>
#include <string>

#include "StyleNet.h"
#include "WinCheck.h"
#include "gpu.h"
#include "net.h"

namespace {

// One engine for all cases, as the plug-in keeps one.
StyleNet& engine() {
  static std::unique_ptr<StyleNet> net;
  if (!net) {
    net.reset(new StyleNet());
    if (net->gpuIndex >= 0) net->load("");
  }
  return *net;
}

}  // namespace

WIN_CASE(TheCpuDefaultIsChosenOnItsOwnFigure) {
  // The software rasteriser is the only device and of CPU type: the discrete-only scan
  // finds nothing and the default's own figure decides.
  CHECK_EQ(engine().gpuIndex, ncnn::get_default_gpu_index());
  CHECK(engine().heapBudget >= 500);
}

WIN_CASE(OnlyWholeResourcesReachTheNetworks) {
  StyleNet& e = engine();
  if (!CHECK(e.gpuIndex >= 0)) return;
  CHECK_EQ(e.cartoonNet->layers().size(), 34u);
  for (const ncnn::Net* net : {e.vggNet, e.mtxNet, e.mtxTmNet, e.decNet}) CHECK(net->layers().empty());
  CHECK_EQ(e.missingAfterLoad(), std::string("vggR3 network, mtxR3 network, mtxTmR3 network, decR3 network"));
}

WIN_CASE(CartoonFrameTakesTheWindowsWeights) {
  StyleNet& e = engine();
  if (!CHECK(e.gpuIndex >= 0)) return;
  e.isCartoon = true;
  e.overlap = 128;
  e.scaleFactor = 1.f;
  e.gain = 1.f;
  e.lumaWeight = 0.f;
  e.chromaWeight = 0.f;

  const int w = 300, h = 20;
  ORBIK::Image content(w, h, ORBIK::DEPTH_32F, 3), out(w, h, ORBIK::DEPTH_32F, 3);
  float* in = static_cast<float*>(content.data);
  for (int i = 0; i < w * h * 3; ++i) in[i] = float((i * 37) % 101) / 100.f;
  CHECK_EQ(e.processCartoon(content, out), 0);

  // The Windows weights turn the network input (b, g, r) - 0.5 into
  // (-0.25, -0.5, -1) times itself, so a pixel (r, g, b) becomes
  // (1 - r, 0.75 - 0.5 g, 0.625 - 0.25 b); the other build's weights give
  // (0.25 b + 0.375, 0.5 r + 0.25, g).
  const float* o = static_cast<const float*>(out.data);
  int bad = 0;
  for (int p = 0; p < w * h; ++p) {
    const float r = in[3 * p], g = in[3 * p + 1], b = in[3 * p + 2];
    const float expected[3] = {1.f - r, 0.75f - 0.5f * g, 0.625f - 0.25f * b};
    for (int c = 0; c < 3; ++c)
      if (!(std::fabs(o[3 * p + c] - expected[c]) <= 1e-4f)) ++bad;
  }
  CHECK_EQ(bad, 0);
}

int main(int argc, char** argv) { return wincheck::runAll(argc, argv); }
