/*
 * Walks a network's layers in order, carrying each blob's width, height and channels from the
 * named inputs through the layers whose output size it knows, and records each convolution with
 * its pads and output shape; other layers pass their first input's shape on. totalFlops sums the
 * direct-convolution counts of those records. ParsedNetworks parses the embedded definitions
 * without weights and networksOf takes the engine's own nets; tileConvolutions chains the VGG,
 * matrix and decoder nets on one tile, or runs the cartoon net alone. engineTileGrid sets the
 * engine up as a frame would and returns its tile grid.
 */
#include "NetworkShapes.h"

#include "EmbeddedNetworks.h"
#include "FrameWork.h"
#include "StyleNet.h"
#include "layer.h"
#include "layer/convolution.h"
#include "layer/interp.h"
#include "layer/padding.h"
#include "layer/pooling.h"
#include "layer/reshape.h"
#include "net.h"

// weight_data_size counts every weight, so each output pixel costs that many multiply-adds; for a
// 3 x 3 convolution from 256 to 256 channels it is 589,824, and a 64 x 64 output gives 2 x 4,096 x
// 589,824 ≈ 4.83 GFLOP.
double ConvolutionRun::flops() const {
  return 2.0 * out.w * out.h * static_cast<double>(layer->weight_data_size);
}

std::vector<ConvolutionRun> convolutionRuns(const ncnn::Net& net,
                                            const std::map<std::string, BlobShape>& inputs) {
  // Indexed by blob index; blobs not named in inputs start at 0 x 0 x 0, and names the net lacks
  // are ignored.
  std::vector<BlobShape> blobs(net.blobs().size());
  for (const auto& in : inputs) {
    const int index = net.find_blob_index_by_name(in.first.c_str());
    if (index >= 0) blobs[index] = in.second;
  }
  std::vector<ConvolutionRun> runs;
  for (const ncnn::Layer* layer : net.layers()) {
    // Input layers and layers without bottoms are skipped, so their tops keep the shapes given in
    // inputs.
    if (layer->type == "Input" || layer->bottoms.empty()) continue;
    // Only the first bottom decides the shape; any other bottoms are not read.
    const BlobShape in = blobs[layer->bottoms[0]];
    BlobShape out = in;  // layers that keep the shape of their first input
    if (const auto* conv = dynamic_cast<const ncnn::Convolution*>(layer)) {
      ConvolutionRun run;
      run.layer = conv;
      run.in = in;
      ncnn::convolution_pads(in.w, in.h, conv->kernel_w, conv->kernel_h, conv->dilation_w,
                             conv->dilation_h, conv->stride_w, conv->stride_h, conv->pad_left,
                             conv->pad_right, conv->pad_top, conv->pad_bottom, run.pads);
      // Example: width 64, pads 1 and 1, kernel 3, dilation 1, stride 2 gives (64 + 2 - 2 - 1) / 2
      // + 1 = 32; with stride 1 it stays 64.
      out.w = (in.w + run.pads[0] + run.pads[1] - conv->dilation_w * (conv->kernel_w - 1) - 1) /
                  conv->stride_w + 1;
      out.h = (in.h + run.pads[2] + run.pads[3] - conv->dilation_h * (conv->kernel_h - 1) - 1) /
                  conv->stride_h + 1;
      out.c = conv->num_output;
      run.out = out;
      runs.push_back(run);
    } else if (const auto* pad = dynamic_cast<const ncnn::Padding*>(layer)) {
      out.w = in.w + pad->left + pad->right;
      out.h = in.h + pad->top + pad->bottom;
    } else if (const auto* pool = dynamic_cast<const ncnn::Pooling*>(layer)) {
      // Uses the layer's pad fields as they stand, with floor division: width 64, kernel 2, stride
      // 2, no pads gives 62 / 2 + 1 = 32.
      out.w = (in.w + pool->pad_left + pool->pad_right - pool->kernel_w) / pool->stride_w + 1;
      out.h = (in.h + pool->pad_top + pool->pad_bottom - pool->kernel_h) / pool->stride_h + 1;
    } else if (const auto* interp = dynamic_cast<const ncnn::Interp*>(layer)) {
      // An explicit output size wins; otherwise the scaled size is truncated toward zero.
      out.w = interp->output_width > 0 ? interp->output_width
                                       : static_cast<int>(in.w * interp->width_scale);
      out.h = interp->output_height > 0 ? interp->output_height
                                        : static_cast<int>(in.h * interp->height_scale);
    } else if (const auto* reshape = dynamic_cast<const ncnn::Reshape*>(layer)) {
      // Only a reshape with positive w and h changes the shape, c defaulting to 1; any other
      // reshape passes its input's shape on.
      if (reshape->w > 0 && reshape->h > 0)
        out = {reshape->w, reshape->h, reshape->c > 0 ? reshape->c : 1};
    }
    // Every top gets the same shape, so a layer with several tops copies it to each.
    for (int top : layer->tops) blobs[top] = out;
  }
  return runs;
}

double totalFlops(const std::vector<ConvolutionRun>& runs) {
  double flops = 0;
  for (const ConvolutionRun& run : runs) flops += run.flops();
  return flops;
}

ParsedNetworks::ParsedNetworks() {
  const std::pair<ncnn::Net*, const char*> definitions[] = {
      {&cartoon, wbCart_param}, {&vgg, vggR3_param}, {&mtx, mtxR3_param}, {&mtxTm, mtxTmR3_param}, {&dec, decR3_param}};
  // Each load runs before the &&, so every definition is tried even after one fails, and parsed
  // ends false if any failed.
  parsed = true;
  for (const auto& d : definitions) parsed = d.first->load_param_mem(d.second) == 0 && parsed;
}

StyleNetworks ParsedNetworks::networks() {
  StyleNetworks nets;
  nets.cartoon = &cartoon;
  nets.vgg = &vgg;
  nets.mtx = &mtx;
  nets.mtxTm = &mtxTm;
  nets.dec = &dec;
  return nets;
}

StyleNetworks networksOf(const StyleNet& engine) {
  StyleNetworks nets;
  nets.cartoon = engine.cartoonNet;
  nets.vgg = engine.vggNet;
  nets.mtx = engine.mtxNet;
  nets.mtxTm = engine.mtxTmNet;
  nets.dec = engine.decNet;
  return nets;
}

std::vector<ConvolutionRun> tileConvolutions(const StyleNetworks& nets, bool cartoon, int tw,
                                             int th) {
  if (cartoon) return convolutionRuns(*nets.cartoon, {{"input", {tw, th, 3}}});
  // The matrix and decoder nets take features at a quarter of the tile's edge with 256 channels,
  // while VGG takes the full RGB tile.
  const BlobShape features{tw / 4, th / 4, 256};
  // Set before the matrix net's shapes are propagated, so its reshape reports this tile's feature
  // size.
  setTileReshape(*nets.mtx, features.w, features.h);
  std::vector<ConvolutionRun> runs = convolutionRuns(*nets.vgg, {{"vggIn", {tw, th, 3}}});
  // The matrix and decoder runs follow VGG's, both fed the same feature shape; mtxTm is not
  // included.
  for (const auto& more : {convolutionRuns(*nets.mtx, {{"cf", features}}),
                           convolutionRuns(*nets.dec, {{"decIn", features}})})
    runs.insert(runs.end(), more.begin(), more.end());
  return runs;
}

TileGrid engineTileGrid(StyleNet& engine, bool cartoon, int width, int height) {
  // Mode and overlap are set before SetTileSize, and the grid is built from the tile size the
  // engine then holds.
  engine.isCartoon = cartoon;
  engine.overlap = cartoon ? 128 : 16;
  engine.SetTileSize(width, height);
  return tileGrid(width, height, engine.tileWidth, engine.tileHeight, cartoon, engine.overlap);
}
