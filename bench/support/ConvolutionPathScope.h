// Selects the convolution shaders of the layers whose pipelines are created in
// the scope's lifetime; the tuned choice again afterwards.
#pragma once

#include "testing.h"

class ConvolutionPathScope {
 public:
  explicit ConvolutionPathScope(ncnn::testing::ConvolutionPath path) {
    ncnn::testing::set_convolution_path(path);
  }
  ~ConvolutionPathScope() { ncnn::testing::set_convolution_path(ncnn::testing::CONVOLUTION_AUTO); }
  ConvolutionPathScope(const ConvolutionPathScope&) = delete;
  ConvolutionPathScope& operator=(const ConvolutionPathScope&) = delete;
};
