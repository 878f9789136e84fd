#include "EngineBridge.h"

#include <cstdio>
#include <memory>
#include <string>

#include "AeGlobals.h"
#include "FrameFinish.h"
#include "StyleNet.h"
#include "StyleSettings.h"
#include "fxPassThrough.h"

namespace {

enum class Engine { Ready, NoGpu, NotLoaded };

void reportLostDevice() {
  std::fputs("   Tavelo lost its GPU device; the frame shows its input.\n", stderr);
}

// Creates and loads the engine when there is none. An engine without a suitable GPU, whose device
// was lost, or whose load left out part of what frames use, is discarded at once and the next frame
// starts afresh; so is one whose load ends by an exception.
Engine ensureEngine() {
  if (StyleNetPtr) return Engine::Ready;
  std::unique_ptr<StyleNet> engine(new StyleNet());
  if (engine->gpuIndex < 0) return Engine::NoGpu;
  engine->load("");
  if (engine->deviceLost()) {
    reportLostDevice();
    return Engine::NotLoaded;
  }
  const std::string missing = engine->missingAfterLoad();
  if (!missing.empty()) {
    std::fprintf(stderr, "   Tavelo could not load %s; the frame shows its input.\n", missing.c_str());
    return Engine::NotLoaded;
  }
  StyleNetPtr = std::move(engine);
  return Engine::Ready;
}

void writeSettings(StyleNet& net, const EngineSettings& s) {
  net.isCartoon = s.isCartoon;
  net.overlap = s.overlap;
  net.scaleFactor = s.scaleFactor;
  net.lumaWeight = s.lumaWeight;
  net.chromaWeight = s.chromaWeight;
  net.gain = s.gain;
}

}  // namespace

void ApplyStyle(const ORBIK::Image& input, const ORBIK::Image& style, ORBIK::Image& result, StyleParam param) {
  const Engine engine = ensureEngine();
  if (engine == Engine::NoGpu) {
    std::puts("   GPU is not suitable for Tavelo.");
    fillRgb(result, kFallbackRed, kFallbackGreen, kFallbackBlue);
    return;
  }
  if (engine == Engine::NotLoaded) {
    passThrough(input, result);
  } else {
    StyleNet& net = *StyleNetPtr;
    writeSettings(net, engineSettingsFor(param));
    if (net.isCartoon)
      net.processCartoon(input, result);
    else
      net.process(input, style, result);
    // A lost device runs nothing more: the frame shows its input, whatever part of it the engine
    // got through, and the next frame starts on a new device.
    if (net.deviceLost()) {
      reportLostDevice();
      StyleNetPtr.reset();
      passThrough(input, result);
    }
  }
  applyContrast(result, param.contrast);
  // The engine's mode, just written from the frame's.
  if (param.showOverlay && !param.isCartoon) pasteStyleOverlay(input, style, result);
}
