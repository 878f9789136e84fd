#include "EngineBridge.h"

#include <cstdio>
#include <memory>

#include "AeGlobals.h"
#include "FrameFinish.h"
#include "StyleNet.h"
#include "StyleSettings.h"

namespace {

// Creates and loads the engine when there is none; discards it at once when no GPU qualifies.
// The engine is installed only once loaded, so a load that ends by an exception leaves none and
// the next frame starts afresh.
void ensureEngine() {
  if (StyleNetPtr) return;
  std::unique_ptr<StyleNet> engine(new StyleNet());
  if (engine->gpuIndex < 0) return;
  engine->load("");
  StyleNetPtr = std::move(engine);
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
  ensureEngine();
  if (!StyleNetPtr) {
    std::puts("   GPU is not suitable for Tavelo.");
    fillRgb(result, kFallbackRed, kFallbackGreen, kFallbackBlue);
    return;
  }
  StyleNet& net = *StyleNetPtr;
  writeSettings(net, engineSettingsFor(param));
  if (net.isCartoon)
    net.processCartoon(input, result);
  else
    net.process(input, style, result);
  applyContrast(result, param.contrast);
  if (param.showOverlay && !net.isCartoon) pasteStyleOverlay(input, style, result);
}
