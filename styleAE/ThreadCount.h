// Worker count of the image library for a machine with the given hardware concurrency
// (0 when unknown): all cores below 16, two spared from 16 on, 4 when nothing is known.
#pragma once

constexpr int workerThreadCount(unsigned hardwareConcurrency) {
  const unsigned n = hardwareConcurrency < 16 ? hardwareConcurrency : hardwareConcurrency - 2;
  return n == 0 ? 4 : static_cast<int>(n);
}
