#include "FrameWork.h"
#include "StyleNet.h"
#include "TileGeometry.h"
#include "gpu.h"
#include "layer.h"

int StyleNet::process(const ORBIK::Image& content, const ORBIK::Image& style, ORBIK::Image& out) {
  if (!styleFrame(content, style, out)) passThrough(content, out);
  return 0;
}

bool StyleNet::styleFrame(const ORBIK::Image& content, const ORBIK::Image& style, ORBIK::Image& out) {
  FrameSizes sizes;
  if (!prepareFrame("process", content, &style, out, scaleFactor, sizes)) return false;
  const int Ws = sizes.procWidth, Hs = sizes.procHeight;

  FrameSession s(vkdev, vggNet->opt);

  SetTileSize(Ws, Hs);
  const TileGrid grid = tileGrid(Ws, Hs, tileWidth, tileHeight, false, overlap);

  s.startRecorder();

  ncnn::Mat hostFrame, hostStyle;
  if (!splitPlanar(content, hostFrame) || !splitPlanar(style, hostStyle)) return false;

  // Submission 1: the upload.
  ncnn::VkMat source, working;
  if (!recordUpload(s, *this, sizes, hostFrame, source, working) || !s.submit()) return false;
  if (!workingFrameUsable(working, Ws, Hs)) return false;

  ncnn::VkMat cm, sm, tx;
  {
    // Submission 2: the squares.
    ncnn::VkMat styleUpload, styleSquare, contentSquare;
    s.cmd().record_clone(hostStyle, styleUpload, s.opt);
    interpStyle->forward(styleUpload, styleSquare, s.cmd(), s.opt);
    interpContent->forward(working, contentSquare, s.cmd(), s.opt);
    if (!s.submit()) return false;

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
    if (!s.submit()) return false;
  }

  ncnn::VkMat result;
  if (!recordResultFrame(s, working, result)) return false;

  for (int row = 0; row < grid.rows; ++row) {
    for (int column = 0; column < grid.columns; ++column) {
      const TileRect tile = tileRect(grid, column, row);
      ncnn::VkMat tileInput, tileFeatures, tileTransform, tileOutput;
      tileInput.create(tile.inWidth, tile.inHeight, 3, sizes.elemsize, s.blobAllocator);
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
      if (!s.submit()) return false;
    }
  }

  // Last submission: scale back, blend and download.
  return finishFrame(s, *this, sizes, result, source, out);
}
