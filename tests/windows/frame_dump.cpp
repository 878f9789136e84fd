// frame_dump <plug-in> <dump>: renders one Style Transfer frame through the plug-in's
// EffectMain (Premiere Pro, float BGRA, fixed input and style patterns) and writes the
// output's samples to <dump>.
// frame_dump --compare <dump> <dump>: whether two dumps agree within 1e-4.
// Built natively and for Windows, so that scripts/test-windows can check that both
// builds render the same frame (their Style Transfer networks carry the same weights).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "HostWorld.h"
#include "PlainSettings.h"
#include "PluginLibrary.h"
#include "TestHost.h"

using testhost::HostWorld;
using testhost::PixelLayout;

namespace {

std::vector<float> render(const char* pluginPath) {
  testhost::PluginLibrary plugin(pluginPath);
  testhost::TestHost host(plugin, testhost::App::Premiere);
  std::vector<float> samples;
  if (host.globalSetup() != PF_Err_NONE || host.paramsSetup() != PF_Err_NONE) return samples;
  setPlainSettings(host, 2);  // Style Transfer
  HostWorld in(272, 24, PixelLayout::BGRAFloat), out(272, 24, PixelLayout::BGRAFloat),
      style(64, 48, PixelLayout::BGRAFloat);
  in.fillPattern(1);
  style.fillPattern(2);
  host.setInput(&in);
  host.setOutput(&out);
  host.setLayerParam(PARAM_STYLE_IMAGE, &style);
  if (host.smartRender() != PF_Err_NONE) return samples;
  int fallback = 0;
  for (A_long y = 0; y < out.height(); ++y)
    for (A_long x = 0; x < out.width(); ++x) {
      for (int c = 0; c < 4; ++c) samples.push_back(float(out.sample(x, y, testhost::Channel(c))));
      const float* p = &samples[samples.size() - 4];
      if (std::fabs(p[0] - 0.1f) < 1e-6f && std::fabs(p[1] - 0.5f) < 1e-6f && std::fabs(p[2] - 0.1f) < 1e-6f)
        ++fallback;
    }
  host.globalSetdown();
  // A frame painted in the no-GPU colour is no render to compare.
  if (fallback == out.width() * out.height()) samples.clear();
  return samples;
}

std::vector<float> load(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--compare") == 0) {
    const std::vector<float> a = load(argv[2]), b = load(argv[3]);
    size_t differ = a.size() == b.size() && !a.empty() ? 0 : 1;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (!(std::fabs(a[i] - b[i]) <= 1e-4f)) ++differ;
    std::printf("frame_dump: %zu of %zu samples differ\n", differ, a.size());
    return differ == 0 ? 0 : 1;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: frame_dump <plug-in> <dump> | --compare <dump> <dump>\n");
    return 2;
  }
  const std::vector<float> samples = render(argv[1]);
  if (samples.empty()) {
    std::fprintf(stderr, "frame_dump: the render failed\n");
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
  return out ? 0 : 1;
}
