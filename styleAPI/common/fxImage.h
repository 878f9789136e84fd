// Image type of the image library: an interleaved sample buffer that either owns
// its memory or is a view of memory owned elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace ORBIK {

enum DEPTH : int32_t {
  DEPTH_8U = 0,
  DEPTH_16U = 1,
  DEPTH_32F = 2,
};

// Bytes a sample of a depth; unknown values count as 1.
inline int bytesPerSample(DEPTH depth) {
  switch (depth) {
    case DEPTH_16U: return 2;
    case DEPTH_32F: return 4;
    default: return 1;
  }
}

class Image {
 public:
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  DEPTH depth = DEPTH_8U;
  void* data = nullptr;
  bool owns = true;

  Image() = default;
  // Throws ImageAllocationError when the buffer cannot be had.
  Image(int width, int height, DEPTH depth, int channels);
  // A copy is a view of the same pixels; it never owns them.
  Image(const Image& other);
  Image& operator=(const Image&) = delete;
  virtual ~Image();

  bool empty() const;
  int32_t rowBytes() const;
  // Re-shapes an owning image and gives it a new, uninitialised buffer. When that buffer cannot be
  // had it throws ImageAllocationError, leaving the new shape with no data (empty).
  void create(int width, int height, DEPTH depth, int channels);

 private:
  void allocate();
  void release();
};

// Aligned buffer: the block is byteCount + 24 bytes; the data start is the first
// 16-byte boundary at least 8 bytes in, and the block start is stored just before it.
// Throws ImageAllocationError when the heap refuses the block or byteCount is negative.
void* alignedAlloc(int64_t byteCount);
void alignedFree(void* data);

}  // namespace ORBIK

// An image buffer that could not be had: the heap refused it, or the shape has no byte count
// that fits. what() is the allocation message, "Failed to allocate <bytes> bytes in
// styleAPI/common/fxImage : 82".
class ImageAllocationError : public std::bad_alloc {
 public:
  explicit ImageAllocationError(int64_t byteCount);
  const char* what() const noexcept override { return message_; }

 private:
  char message_[96];
};
