// Test engine that stands in for the GPU engine, so that frames render on any machine and the
// bridge's work shows in the output. Both modes write 1 - content; each run prints the settings
// it was given and reports runs that overlap. With TAVELO_FAKE_NO_GPU set no GPU qualifies; with
// TAVELO_FAKE_LOAD_FAILS set loading runs out of memory; with TAVELO_FAKE_LOAD_MISSING set loading
// leaves out the parts it names; with TAVELO_FAKE_DEVICE_LOST set every run loses the device
// after writing its result; TAVELO_FAKE_REFUSE_IMAGE=n, set when the plug-in is loaded, makes
// the heap refuse the plug-in's n-th image buffer (a frame asks for three: style, input, result).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

#include "StyleNet.h"
#include "fxImageTesting.h"

namespace {

std::atomic<int> g_running{0};
bool g_deviceLost = false;

int g_imagesBeforeRefusal = 0;

void* refuseNth(size_t bytes) {
  if (--g_imagesBeforeRefusal > 0) return std::malloc(bytes);
  setImageHeapForTesting(nullptr);
  return nullptr;
}

[[maybe_unused]] const bool g_refusalArmed = [] {
  const char* n = std::getenv("TAVELO_FAKE_REFUSE_IMAGE");
  if (!n) return false;
  g_imagesBeforeRefusal = std::atoi(n);
  setImageHeapForTesting(refuseNth);
  return true;
}();

void invert(const ORBIK::Image& content, ORBIK::Image& out) {
  const int w = content.width < out.width ? content.width : out.width;
  const int h = content.height < out.height ? content.height : out.height;
  for (int y = 0; y < h; ++y) {
    const float* src = static_cast<const float*>(content.data) + static_cast<size_t>(y) * content.width * 3;
    float* dst = static_cast<float*>(out.data) + static_cast<size_t>(y) * out.width * 3;
    for (int i = 0; i < w * 3; ++i) dst[i] = 1.0f - src[i];
  }
}

int run(const char* op, const StyleNet& net, const ORBIK::Image& content, ORBIK::Image& out) {
  if (g_running.fetch_add(1) != 0) std::puts("fake engine: overlapping runs");
  std::printf("fake engine: %s isCartoon=%d overlap=%d scaleFactor=%.6f lumaWeight=%.6f chromaWeight=%.6f gain=%.6f\n",
              op, net.isCartoon ? 1 : 0, net.overlap, net.scaleFactor, net.lumaWeight, net.chromaWeight, net.gain);
  invert(content, out);
  if (std::getenv("TAVELO_FAKE_DEVICE_LOST")) g_deviceLost = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  g_running.fetch_sub(1);
  return 0;
}

}  // namespace

StyleNet::StyleNet() {
  gpuIndex = std::getenv("TAVELO_FAKE_NO_GPU") ? -1 : 0;
  g_deviceLost = false;
  std::puts("fake engine: constructed");
}

StyleNet::~StyleNet() { std::puts("fake engine: destroyed"); }

int StyleNet::load(const std::string& dir) {
  std::printf("fake engine: load '%s'\n", dir.c_str());
  if (std::getenv("TAVELO_FAKE_LOAD_FAILS")) throw std::bad_alloc();
  return 0;
}

std::string StyleNet::missingAfterLoad() const {
  const char* missing = std::getenv("TAVELO_FAKE_LOAD_MISSING");
  return missing ? missing : "";
}

bool StyleNet::deviceLost() const { return g_deviceLost; }

int StyleNet::processCartoon(const ORBIK::Image& content, ORBIK::Image& out) {
  return run("processCartoon", *this, content, out);
}

int StyleNet::process(const ORBIK::Image& content, const ORBIK::Image&, ORBIK::Image& out) {
  return run("process", *this, content, out);
}
