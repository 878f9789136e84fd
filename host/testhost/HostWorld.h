// A host frame buffer (PF_LayerDef) in one of the six four-sample layouts, with optional row
// padding, bottom-up rows (negative rowbytes) and guard bytes that reveal writes outside the rows.
#pragma once

#include <cstdint>
#include <vector>

#include "tavelo_host/EffectTypes.h"

namespace testhost {

enum class PixelLayout { ARGB8, ARGB16, ARGBFloat, BGRA8, BGRA16, BGRAFloat };

enum Channel { R = 0, G = 1, B = 2, A = 3 };

int bytesPerSample(PixelLayout layout);
// Position of a channel within a pixel of the layout.
int samplePosition(PixelLayout layout, Channel channel);
// The code that each host reports for the layout; After Effects has no 16-bit or float BGRA
// and reports PF_PixelFormat_INVALID for them.
PrPixelFormat premiereFormatOf(PixelLayout layout);
PF_PixelFormat afterEffectsFormatOf(PixelLayout layout);

class HostWorld {
 public:
  // rowPadding: extra bytes after each row; bottomUp: rows run upwards in memory (negative
  // rowbytes, data at the last row in memory).
  HostWorld(A_long width, A_long height, PixelLayout layout, A_long rowPadding = 0,
            bool bottomUp = false);

  PF_LayerDef* def() { return &def_; }
  const PF_LayerDef* def() const { return &def_; }
  PixelLayout layout() const { return layout_; }
  A_long width() const { return def_.width; }
  A_long height() const { return def_.height; }

  // The format codes the host reports for this world; default from the layout.
  PrPixelFormat premiereFormat() const { return premiereFormat_; }
  PF_PixelFormat afterEffectsFormat() const { return afterEffectsFormat_; }
  void setReportedFormats(PrPixelFormat premiere, PF_PixelFormat afterEffects) {
    premiereFormat_ = premiere;
    afterEffectsFormat_ = afterEffects;
  }

  // Sample values as stored: 0..255, 0..32768 or float.
  double sample(A_long x, A_long y, Channel channel) const;
  void setSample(A_long x, A_long y, Channel channel, double value);

  // Fills every sample with a value that depends on its position and channel.
  void fillPattern(uint32_t seed = 1);
  // Whether every byte outside the pixels (row padding and guards) still holds its fill.
  bool outsideIntact() const;

 private:
  uint8_t* samplePtr(A_long x, A_long y, Channel channel);
  const uint8_t* samplePtr(A_long x, A_long y, Channel channel) const;

  PixelLayout layout_;
  std::vector<uint8_t> storage_;  // guard, rows, guard
  std::vector<bool> isPixelByte_;
  PF_LayerDef def_ = {};
  PrPixelFormat premiereFormat_;
  PF_PixelFormat afterEffectsFormat_;
};

}  // namespace testhost
