#include "fxImage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fxImageTesting.h"

namespace {
// Where the allocation failure message says the allocation lies.
constexpr const char* kAllocSourcePath = "styleAPI/common/fxImage";
constexpr int kAllocSourceLine = 82;

ImageHeapFn heapOverride = nullptr;
}  // namespace

ImageAllocationError::ImageAllocationError(int64_t byteCount) {
  std::snprintf(message_, sizeof message_, "Failed to allocate %lu bytes in %s : %d",
                static_cast<unsigned long>(byteCount), kAllocSourcePath, kAllocSourceLine);
}

void setImageHeapForTesting(ImageHeapFn fn) { heapOverride = fn; }

namespace ORBIK {

void* alignedAlloc(int64_t byteCount) {
  // A negative count is refused like a heap refusal; wrapped into a small request, the block
  // start written before data would land outside it.
  const ImageHeapFn heap = heapOverride ? heapOverride : std::malloc;
  void* block = byteCount < 0 ? nullptr : heap(static_cast<size_t>(byteCount) + 24);
  if (!block) throw ImageAllocationError(byteCount);
  uintptr_t start = reinterpret_cast<uintptr_t>(block);
  uintptr_t aligned = (start + 23) & ~static_cast<uintptr_t>(15);
  std::memcpy(reinterpret_cast<void*>(aligned - 8), &block, sizeof(block));
  return reinterpret_cast<void*>(aligned);
}

void alignedFree(void* data) {
  if (!data) return;
  void* block;
  std::memcpy(&block, static_cast<char*>(data) - 8, sizeof(block));
  std::free(block);
}

Image::Image(int w, int h, DEPTH d, int c) : width(w), height(h), channels(c), depth(d), data(nullptr), owns(true) {
  allocate();
}

Image::Image(const Image& other)
    : width(other.width), height(other.height), channels(other.channels), depth(other.depth), data(other.data),
      owns(false) {}

Image::~Image() { release(); }

bool Image::empty() const {
  return data == nullptr || static_cast<int32_t>(static_cast<uint32_t>(width) * static_cast<uint32_t>(height) *
                                                 static_cast<uint32_t>(channels)) == 0;
}

int32_t Image::rowBytes() const {
  return static_cast<int32_t>(static_cast<uint32_t>(width) * static_cast<uint32_t>(channels) *
                              static_cast<uint32_t>(bytesPerSample(depth)));
}

void Image::create(int w, int h, DEPTH d, int c) {
  width = w;
  height = h;
  depth = d;
  channels = c;
  release();
  data = nullptr;
  owns = true;
  allocate();
}

void Image::allocate() {
  // The sample count must fit an int, as empty() and the image routines count samples in ints; a
  // wrapped count would give a block smaller than the image. Such shapes, and negative ones, take
  // the allocation failure path with their true byte count.
  int64_t samples = 0, byteCount = -1;
  const bool exact = width >= 0 && height >= 0 && channels >= 0 &&
                     !__builtin_mul_overflow(static_cast<int64_t>(width) * height, channels, &samples) &&
                     !__builtin_mul_overflow(samples, bytesPerSample(depth), &byteCount);
  if (!exact || samples > INT32_MAX) throw ImageAllocationError(byteCount);
  data = alignedAlloc(byteCount);
}

void Image::release() {
  if (owns && data) alignedFree(data);
}

}  // namespace ORBIK
