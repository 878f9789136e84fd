#include <cstdio>

#include "FrameWork.h"
#include "StyleNet.h"
#include "TileGeometry.h"
#include "gpu.h"
#include "layer.h"
#include "layer/reshape.h"

namespace {

// Position of "Reshape_20" in the feature transform network.
constexpr size_t kTileReshapeLayer = 8;

// Gives the feature transform network's Reshape the size of the tile's feature map.
void setTileReshape(ncnn::Net& mtxNet, int w, int h) {
  std::vector<ncnn::Layer*>& layers = mtxNet.mutable_layers();
  if (layers.size() <= kTileReshapeLayer) return;
  if (auto* reshape = dynamic_cast<ncnn::Reshape*>(layers[kTileReshapeLayer])) {
    reshape->w = w;
    reshape->h = h;
  }
}

}  // namespace

int StyleNet::process(const ORBIK::Image& content, const ORBIK::Image& style, ORBIK::Image& out) {
  if (!frameImagesUsable(content, &style, out)) {
    std::fprintf(stderr, "process: frame or style is not float RGB or the output is too small\n");
    return 0;
  }
  const int W = content.width, H = content.height;
  const int Ws = scaledSide(W, scaleFactor), Hs = scaledSide(H, scaleFactor);
  if (Ws < 1 || Hs < 1) {
    passThrough(content, out);
    return 0;
  }
  const bool scaled = Ws != W || Hs != H;
  const size_t elemsize = static_cast<size_t>(ORBIK::bytesPerSample(content.depth));

  FrameSession s(vkdev, vggNet->opt);

  SetTileSize(Ws, Hs);
  const TileGrid grid = tileGrid(Ws, Hs, tileWidth, tileHeight, false, overlap);

  s.startRecorder();

  ncnn::Mat hostFrame, hostStyle;
  splitPlanar(content, hostFrame);
  splitPlanar(style, hostStyle);

  if (scaled && (!CreateProcScaleLayers(Hs, Ws, H, W) || !interpDown)) return 0;

  // Submission 1: the upload.
  ncnn::VkMat source, working;
  if (scaled) {
    s.cmd().record_clone(hostFrame, source, s.opt);
    interpDown->forward(source, working, s.cmd(), s.opt);
  } else {
    s.cmd().record_clone(hostFrame, working, s.opt);
    source = working;
  }
  s.submit();
  if (!workingFrameUsable(working, Ws, Hs)) return 0;

  ncnn::VkMat cm, sm, tx;
  {
    // Submission 2: the squares.
    ncnn::VkMat styleUpload, styleSquare, contentSquare;
    s.cmd().record_clone(hostStyle, styleUpload, s.opt);
    interpStyle->forward(styleUpload, styleSquare, s.cmd(), s.opt);
    interpContent->forward(working, contentSquare, s.cmd(), s.opt);
    s.submit();

    // Submission 3: the per-frame statistics.
    ncnn::VkMat contentFeatures, styleFeatures;
    {
      ncnn::Extractor ex = s.extractor(*vggNet);
      ex.input("vggIn", contentSquare);
      ex.extract("vggOut", contentFeatures, s.cmd());
    }
    {
      ncnn::Extractor ex = s.extractor(*vggNet);
      ex.input("vggIn", styleSquare);
      ex.extract("vggOut", styleFeatures, s.cmd());
    }
    {
      ncnn::Extractor ex = s.extractor(*mtxTmNet);
      ex.input("cf", contentFeatures);
      ex.input("sf", styleFeatures);
      ex.extract("cm", cm, s.cmd());
      ex.extract("sm", sm, s.cmd());
      ex.extract("tx", tx, s.cmd());
    }
    s.submit();
  }

  ncnn::VkMat result;
  result.create(Ws, Hs, 3, elemsize, s.blobAllocator);
  if (result.empty()) return 0;

  for (int row = 0; row < grid.rows; ++row) {
    for (int column = 0; column < grid.columns; ++column) {
      const TileRect tile = tileRect(grid, column, row);
      ncnn::VkMat tileInput, tileFeatures, tileTransform, tileOutput;
      tileInput.create(tile.inWidth, tile.inHeight, 3, elemsize, s.blobAllocator);
      recordPreproc(s, *this, grid, tile, working, tileInput);
      {
        ncnn::Extractor ex = s.extractor(*vggNet);
        ex.input("vggIn", tileInput);
        ex.extract("vggOut", tileFeatures, s.cmd());
      }
      setTileReshape(*mtxNet, tile.inWidth / 4, tile.inHeight / 4);
      {
        ncnn::Extractor ex = s.extractor(*mtxNet);
        ex.input("cf", tileFeatures);
        ex.input("cm", cm);
        ex.input("sm", sm);
        ex.input("tx", tx);
        ex.extract("mtxOut", tileTransform, s.cmd());
      }
      {
        ncnn::Extractor ex = s.extractor(*decNet);
        ex.input("decIn", tileTransform);
        ex.extract("decOut", tileOutput, s.cmd());
      }
      recordPostproc(s, *this, grid, tile, column, row, tileOutput, result);
      s.submit();
    }
  }

  // Last submission: scale back, blend and download.
  ncnn::VkMat finalFrame;
  if (scaled)
    interpUp->forward(result, finalFrame, s.cmd(), s.opt);
  else
    finalFrame = result;
  recordYuvBlend(s, *this, finalFrame, source);
  ncnn::Mat hostOut;
  if (!finalFrame.empty()) s.cmd().record_clone(finalFrame, hostOut, s.opt);
  s.submit();

  mergePlanar(hostOut, W, H, out);
  return 0;
}
