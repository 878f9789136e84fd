#include "FrameWork.h"
#include "StyleNet.h"
#include "TileGeometry.h"
#include "gpu.h"
#include "layer.h"

namespace {

const char* const kCartoonInput = "input";
const char* const kCartoonOutput = "generator/Conv_9/Conv2D_raw_output___4:0";

}  // namespace

int StyleNet::processCartoon(const ORBIK::Image& content, ORBIK::Image& out) {
  if (!cartoonFrame(content, out)) passThrough(content, out);
  return 0;
}

bool StyleNet::cartoonFrame(const ORBIK::Image& content, ORBIK::Image& out) {
  FrameSizes sizes;
  if (!prepareFrame("processCartoon", content, nullptr, out, scaleFactor, sizes)) return false;
  const int Ws = sizes.procWidth, Hs = sizes.procHeight;

  FrameSession s(vkdev, vggNet->opt);

  SetTileSize(Ws, Hs);
  const TileGrid grid = tileGrid(Ws, Hs, tileWidth, tileHeight, true, overlap);

  s.startRecorder();

  ncnn::Mat hostFrame;
  if (!splitPlanar(content, hostFrame)) return false;

  ncnn::VkMat source, working;
  if (!recordUpload(s, *this, sizes, hostFrame, source, working) || !s.submit()) return false;

  ncnn::VkMat result;
  if (!workingFrameUsable(working, Ws, Hs) || !recordResultFrame(s, working, result)) return false;

  for (int row = 0; row < grid.rows; ++row) {
    for (int column = 0; column < grid.columns; ++column) {
      const TileRect tile = tileRect(grid, column, row);
      ncnn::VkMat tileInput, tileOutput;
      tileInput.create(tile.inWidth, tile.inHeight, 3, sizes.elemsize, s.blobAllocator);
      recordPreproc(s, *this, grid, tile, working, tileInput);
      {
        ncnn::Extractor ex = s.extractor(*cartoonNet);
        ex.input(kCartoonInput, tileInput);
        ex.extract(kCartoonOutput, tileOutput, s.cmd());
      }
      recordPostproc(s, *this, grid, tile, column, row, tileOutput, result);
      if (!s.submit()) return false;
    }
  }

  return finishFrame(s, *this, sizes, result, source, out);
}
