// Test support of the image type: a stand-in for the C heap under the image buffers, so that a
// test can make an allocation fail. Nothing in the product calls it.
#pragma once

#include <cstddef>

// Gets a block of `bytes` bytes that std::free releases; null refuses it.
using ImageHeapFn = void* (*)(size_t bytes);

// Image buffers come from fn instead of malloc (nullptr restores malloc).
void setImageHeapForTesting(ImageHeapFn fn);
