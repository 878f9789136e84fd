// Convolutions of the engine's networks on given input shapes, found by
// propagating blob shapes through the layers, with their work counted as
// direct convolution; and the engine's tile grid of a frame.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "TileGeometry.h"
#include "net.h"

namespace ncnn {
class Convolution;
}  // namespace ncnn

class StyleNet;

struct BlobShape {
  int w = 0, h = 0, c = 0;
};

// One run of a convolution layer.
struct ConvolutionRun {
  const ncnn::Convolution* layer = nullptr;
  BlobShape in;
  BlobShape out;
  int pads[4] = {0, 0, 0, 0};  // as applied: left, right, top, bottom

  // 2 per multiply-add of a direct convolution.
  double flops() const;
};

// The convolutions of one run of the network on inputs of the given shapes, in
// layer order.
std::vector<ConvolutionRun> convolutionRuns(const ncnn::Net& net,
                                            const std::map<std::string, BlobShape>& inputs);

double totalFlops(const std::vector<ConvolutionRun>& runs);

// The five networks, loaded or only parsed.
struct StyleNetworks {
  const ncnn::Net* cartoon = nullptr;
  const ncnn::Net* vgg = nullptr;
  ncnn::Net* mtx = nullptr;  // its tile reshape is set per tile
  const ncnn::Net* mtxTm = nullptr;
  const ncnn::Net* dec = nullptr;
};

StyleNetworks networksOf(const StyleNet& engine);

// The five networks' definitions as the plug-in embeds them, parsed only: no
// weights and no device.
class ParsedNetworks {
 public:
  ParsedNetworks();
  // False when a definition did not parse.
  bool ok() const { return parsed; }
  StyleNetworks networks();

 private:
  ncnn::Net cartoon, vgg, mtx, mtxTm, dec;
  bool parsed = false;
};

// The convolutions of one tile of tw x th input pixels in the mode.
std::vector<ConvolutionRun> tileConvolutions(const StyleNetworks& nets, bool cartoon, int tw,
                                             int th);

// The engine's grid for a frame of width x height at scale 1 in the mode, with
// the overlap the effect gives the engine (128 Cartoon, 16 Style Transfer);
// sets the engine's mode, overlap and tile size as a frame would.
TileGrid engineTileGrid(StyleNet& engine, bool cartoon, int width, int height);
