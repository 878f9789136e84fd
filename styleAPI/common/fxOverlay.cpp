#include "fxOverlay.h"

#include <algorithm>
#include <cstring>

#include "fxImageChecks.h"

namespace {

constexpr int64_t kPixelBytes = 3 * sizeof(float);

// Start and end of the covered range on one axis: [centre - half, min(centre + half, limit)),
// the start clamped to 0.
struct Span {
  int64_t first, end;
};
Span coveredSpan(int32_t centre, int32_t size, int32_t limit) {
  const int64_t half = size / 2;
  return {std::max<int64_t>(centre - half, 0), std::min<int64_t>(centre + half, limit)};
}

// Whether every row holds at least `pixels` three-float pixels.
bool rowsHold(const ORBIK::Image& img, int64_t pixels) {
  return bufferBytes(img) > 0 && static_cast<int64_t>(img.rowBytes()) >= pixels * kPixelBytes;
}

}  // namespace

void OverlayTwoImages(const ORBIK::Image& base, const ORBIK::Image& overlay, ORBIK::Image& output, int32_t centerX,
                      int32_t centerY) {
  const Span rows = coveredSpan(centerY, overlay.height, base.height);
  const Span cols = coveredSpan(centerX, overlay.width, base.width);
  if (rows.first >= rows.end || cols.first >= cols.end) return;
  // The overlay must hold the copied block, the output the covered rows and columns.
  const int64_t copyRows = rows.end - rows.first, copyCols = cols.end - cols.first;
  if (!rowsHold(overlay, copyCols) || overlay.height < copyRows || !rowsHold(output, cols.end) ||
      output.height < rows.end)
    return;
  const char* src = static_cast<const char*>(overlay.data);
  char* dst = static_cast<char*>(output.data);
  const int64_t srcRowBytes = overlay.rowBytes(), dstRowBytes = output.rowBytes();
  for (int64_t i = 0; i < copyRows; ++i)
    std::memmove(dst + (rows.first + i) * dstRowBytes + cols.first * kPixelBytes, src + i * srcRowBytes,
                 static_cast<size_t>(copyCols * kPixelBytes));
}
