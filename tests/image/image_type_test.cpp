#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include <sys/resource.h>

#include "fxImage.h"
#include "fxImageTesting.h"

#if defined(__SANITIZE_ADDRESS__)
#define TAVELO_ASAN 1
// Under ASan a refused allocation must come back as null, as the C heap does.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=2048"; }
#endif

using ORBIK::Image;

namespace {
void* storedBlock(const Image& img) {
  void* block;
  std::memcpy(&block, static_cast<const char*>(img.data) - 8, sizeof(block));
  return block;
}
}  // namespace

TEST(ImageType, OwnedBufferLayout) {
  for (int w : {0, 1, 7, 1920}) {
    Image img(w, w == 1920 ? 1080 : w, ORBIK::DEPTH_32F, 3);
    ASSERT_NE(img.data, nullptr);
    EXPECT_TRUE(img.owns);
    auto addr = reinterpret_cast<uintptr_t>(img.data);
    EXPECT_EQ(addr % 16, 0u);
    auto block = reinterpret_cast<uintptr_t>(storedBlock(img));
    EXPECT_GE(addr - block, 8u);
    EXPECT_LE(addr - block, 23u);
    EXPECT_EQ(img.empty(), w == 0);
  }
}

TEST(ImageType, RowBytesBySampleSize) {
  Image img;
  img.width = 10;
  img.channels = 4;
  for (auto [d, bytes] : {std::pair<int, int>{0, 1}, {1, 2}, {2, 4}, {7, 1}}) {
    img.depth = static_cast<ORBIK::DEPTH>(d);
    EXPECT_EQ(img.rowBytes(), 10 * 4 * bytes) << "depth " << d;
  }
}

TEST(ImageType, CopiesAreViews) {
  Image src(4, 3, ORBIK::DEPTH_8U, 4);
  {
    Image view(src);
    EXPECT_FALSE(view.owns);
    EXPECT_EQ(view.data, src.data);
    static_cast<uint8_t*>(view.data)[5] = 42;
  }
  EXPECT_EQ(static_cast<uint8_t*>(src.data)[5], 42);
}

TEST(ImageType, DefaultAndEmptyViews) {
  Image def;
  EXPECT_TRUE(def.empty());
  EXPECT_TRUE(def.owns);
  EXPECT_EQ(def.data, nullptr);
  float px[4] = {};
  Image view;
  view.owns = false;
  view.width = 1;
  view.height = 0;
  view.channels = 4;
  view.data = px;
  EXPECT_TRUE(view.empty());
  view.height = 1;
  EXPECT_FALSE(view.empty());
}

TEST(ImageType, CreateReshapes) {
  Image img;
  img.create(5, 6, ORBIK::DEPTH_16U, 1);
  EXPECT_TRUE(img.owns);
  ASSERT_NE(img.data, nullptr);
  EXPECT_EQ(img.rowBytes(), 10);
  img.create(2, 2, ORBIK::DEPTH_32F, 3);
  EXPECT_EQ(img.rowBytes(), 24);
}

namespace {
// Message of a refused buffer of byteCount bytes.
std::string allocationMessage(const std::string& byteCount) {
  return "Failed to allocate " + byteCount + " bytes in styleAPI/common/fxImage : 82";
}

// Runs make and returns the message of the ImageAllocationError it throws ("" when none).
template <class Make>
std::string refusal(Make make) {
  try {
    make();
  } catch (const ImageAllocationError& e) {
    return e.what();
  }
  return "";
}

void* refuse(size_t) { return nullptr; }
}  // namespace

TEST(ImageType, RefusedBufferThrowsWithTheAllocationMessage) {
  // The C heap itself refuses 4 GiB under a 2 GiB address-space limit (under ASan, its
  // allocation size limit); the error is a std::bad_alloc.
  {
#ifndef TAVELO_ASAN
    rlimit old;
    getrlimit(RLIMIT_AS, &old);
    rlimit lim{1ull << 31, old.rlim_max};
    setrlimit(RLIMIT_AS, &lim);
#endif
    EXPECT_THROW(Image(1 << 15, 1 << 15, ORBIK::DEPTH_32F, 1), std::bad_alloc);
    EXPECT_EQ(refusal([] { Image(1 << 15, 1 << 15, ORBIK::DEPTH_32F, 1); }), allocationMessage("4294967296"));
#ifndef TAVELO_ASAN
    setrlimit(RLIMIT_AS, &old);
#endif
  }

  // A small refused buffer; create leaves the new shape empty and owning nothing.
  Image img(2, 2, ORBIK::DEPTH_32F, 3);
  setImageHeapForTesting(refuse);
  EXPECT_EQ(refusal([] { Image(4, 3, ORBIK::DEPTH_8U, 4); }), allocationMessage("48"));
  EXPECT_EQ(refusal([&] { img.create(0, 0, ORBIK::DEPTH_32F, 3); }), allocationMessage("0"));
  setImageHeapForTesting(nullptr);
  EXPECT_EQ(img.data, nullptr);
  EXPECT_TRUE(img.empty());
  img.create(5, 1, ORBIK::DEPTH_16U, 1);
  ASSERT_NE(img.data, nullptr);
  EXPECT_EQ(img.rowBytes(), 10);
}

TEST(ImageType, ShapesWhoseSizeDoesNotFitAreRefused) {
  // Negative shapes, and sample counts beyond the 32-bit range (wrapped, they would read as a small
  // positive count, 0, a negative count, or overflow even 64 bits), are refused like a heap refusal
  // instead of giving an image larger than its block; the heap is not asked.
  const struct {
    int w, h;
    ORBIK::DEPTH depth;
    int channels;
    const char* bytes;
  } cases[] = {
      {65537, 65536, ORBIK::DEPTH_32F, 1, "17180131328"},
      {65536, 65536, ORBIK::DEPTH_8U, 1, "4294967296"},
      {1 << 16, 1 << 15, ORBIK::DEPTH_32F, 1, "8589934592"},
      {30000, 30000, ORBIK::DEPTH_32F, 3, "10800000000"},
      {INT32_MAX, INT32_MAX, ORBIK::DEPTH_32F, INT32_MAX, "18446744073709551615"},
      {-1, 24, ORBIK::DEPTH_8U, 1, "18446744073709551615"},
      {-1, -1, ORBIK::DEPTH_32F, 1, "18446744073709551615"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " x " + std::to_string(c.channels));
    EXPECT_EQ(refusal([&] { Image(c.w, c.h, c.depth, c.channels); }), allocationMessage(c.bytes));
    Image img;
    EXPECT_EQ(refusal([&] { img.create(c.w, c.h, c.depth, c.channels); }), allocationMessage(c.bytes));
    EXPECT_TRUE(img.empty());
  }
}
