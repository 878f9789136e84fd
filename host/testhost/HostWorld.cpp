/*
 * Implements HostWorld and the layout helpers, which give each layout's bytes per sample, channel
 * order and reported format codes. The constructor fills one byte buffer with kFill (a guard, then
 * the rows, then a guard) and marks the pixel bytes in isPixelByte_. Padding and guards therefore
 * keep kFill until something strays outside the rows, and outsideIntact checks for that. sample
 * and setSample both reach memory through samplePtr, which bounds-checks and follows the signed
 * rowbytes. Bottom-up and top-down worlds are therefore indexed the same way.
 */
#include "HostWorld.h"

#include <cstring>
#include <stdexcept>

namespace testhost {

namespace {
// Guard of this many bytes before the first row and after the last row in memory.
constexpr size_t kGuardBytes = 64;
constexpr uint8_t kFill = 0xCD;

bool isBgra(PixelLayout layout) {
  return layout == PixelLayout::BGRA8 || layout == PixelLayout::BGRA16 ||
         layout == PixelLayout::BGRAFloat;
}
}  // namespace

int bytesPerSample(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::ARGB8:
    case PixelLayout::BGRA8:
      return 1;
    case PixelLayout::ARGB16:
    case PixelLayout::BGRA16:
      return 2;
    // Both float layouts use 4-byte samples.
    default:
      return 4;
  }
}

int samplePosition(PixelLayout layout, Channel channel) {
  // ARGB: A R G B; BGRA: B G R A.
  static constexpr int argb[4] = {1, 2, 3, 0};
  static constexpr int bgra[4] = {2, 1, 0, 3};
  return isBgra(layout) ? bgra[channel] : argb[channel];
}

PrPixelFormat premiereFormatOf(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::ARGB8: return PrPixelFormat_ARGB_4444_8u;
    case PixelLayout::ARGB16: return PrPixelFormat_ARGB_4444_16u;
    case PixelLayout::ARGBFloat: return PrPixelFormat_ARGB_4444_32f;
    case PixelLayout::BGRA8: return PrPixelFormat_BGRA_4444_8u;
    case PixelLayout::BGRA16: return PrPixelFormat_BGRA_4444_16u;
    case PixelLayout::BGRAFloat: return PrPixelFormat_BGRA_4444_32f;
  }
  // Reached only by a value outside the six enumerators.
  return 0;
}

PF_PixelFormat afterEffectsFormatOf(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::ARGB8: return PF_PixelFormat_ARGB32;
    case PixelLayout::ARGB16: return PF_PixelFormat_ARGB64;
    case PixelLayout::ARGBFloat: return PF_PixelFormat_ARGB128;
    case PixelLayout::BGRA8: return PF_PixelFormat_BGRA32;
    // BGRA16 and BGRAFloat land here.
    default: return PF_PixelFormat_INVALID;
  }
}

HostWorld::HostWorld(A_long width, A_long height, PixelLayout layout, A_long rowPadding,
                     bool bottomUp)
    : layout_(layout),
      premiereFormat_(premiereFormatOf(layout)),
      afterEffectsFormat_(afterEffectsFormatOf(layout)) {
  if (width < 0 || height < 0 || rowPadding < 0) throw std::invalid_argument("negative world size");
  // For example, width 10 in ARGB16 gives 10 * 4 * 2 = 80 pixel bytes per row.
  const size_t pixelRow = size_t(width) * 4 * bytesPerSample(layout);
  const size_t stride = pixelRow + size_t(rowPadding);
  // With that row, 8 bytes of padding and height 3, the stride is 88 and storage is 2 * 64 + 264 =
  // 392 bytes.
  storage_.assign(2 * kGuardBytes + stride * size_t(height), kFill);
  isPixelByte_.assign(storage_.size(), false);
  for (A_long y = 0; y < height; ++y)
    for (size_t i = 0; i < pixelRow; ++i) isPixelByte_[kGuardBytes + y * stride + i] = true;
  def_.width = width;
  def_.height = height;
  def_.extent_hint = PF_Rect{0, 0, width, height};
  // For a bottom-up world, data points at the row stored last and the negative rowbytes walk
  // backwards. Height 0 keeps the offset at 0 instead of computing height - 1.
  const size_t firstRow = bottomUp && height > 0 ? stride * size_t(height - 1) : 0;
  def_.data = storage_.data() + kGuardBytes + firstRow;
  def_.rowbytes = bottomUp ? -A_long(stride) : A_long(stride);
}

const uint8_t* HostWorld::samplePtr(A_long x, A_long y, Channel channel) const {
  if (x < 0 || y < 0 || x >= def_.width || y >= def_.height) throw std::out_of_range("pixel outside world");
  const int bytes = bytesPerSample(layout_);
  // ptrdiff_t arithmetic lets a negative rowbytes move the pointer backwards, to lower addresses.
  return static_cast<const uint8_t*>(def_.data) + ptrdiff_t(y) * def_.rowbytes +
         (ptrdiff_t(x) * 4 + samplePosition(layout_, channel)) * bytes;
}

uint8_t* HostWorld::samplePtr(A_long x, A_long y, Channel channel) {
  // Delegates to the const overload so both share one bounds check.
  return const_cast<uint8_t*>(static_cast<const HostWorld*>(this)->samplePtr(x, y, channel));
}

double HostWorld::sample(A_long x, A_long y, Channel channel) const {
  const uint8_t* p = samplePtr(x, y, channel);
  // memcpy reads without needing alignment, since row padding can leave 2- and 4-byte samples
  // unaligned.
  switch (bytesPerSample(layout_)) {
    case 1:
      return *p;
    case 2: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    default: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

void HostWorld::setSample(A_long x, A_long y, Channel channel, double value) {
  uint8_t* p = samplePtr(x, y, channel);
  switch (bytesPerSample(layout_)) {
    case 1:
      *p = uint8_t(value);
      break;
    case 2: {
      const uint16_t v = uint16_t(value);
      std::memcpy(p, &v, 2);
      break;
    }
    default: {
      const float v = float(value);
      std::memcpy(p, &v, 4);
    }
  }
}

void HostWorld::fillPattern(uint32_t seed) {
  const int bytes = bytesPerSample(layout_);
  for (A_long y = 0; y < def_.height; ++y)
    for (A_long x = 0; x < def_.width; ++x)
      for (int c = 0; c < 4; ++c) {
        // Mixes position, channel and seed with multiplicative constants; unsigned overflow wraps,
        // which is defined.
        const uint32_t h = (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u) ^
                           (uint32_t(c) * 83492791u) ^ (seed * 2654435761u);
        // Maps the hash to each depth's range: 0..255, 0..32768, or 0.000..1.000 in steps of
        // 0.001.
        const double v = bytes == 1 ? h % 256 : bytes == 2 ? h % 32769 : (h % 1001) / 1000.0;
        setSample(x, y, Channel(c), v);
      }
}

bool HostWorld::outsideIntact() const {
  // Only padding and guard bytes are checked; pixel bytes may hold anything.
  for (size_t i = 0; i < storage_.size(); ++i)
    if (!isPixelByte_[i] && storage_[i] != kFill) return false;
  return true;
}

}  // namespace testhost
