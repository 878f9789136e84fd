#include <cstdio>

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
  if (!frameImagesUsable(content, nullptr, out)) {
    std::fprintf(stderr, "processCartoon: frame is not float RGB or the output is too small\n");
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
  const TileGrid grid = tileGrid(Ws, Hs, tileWidth, tileHeight, true, overlap);

  s.startRecorder();

  ncnn::Mat hostFrame;
  splitPlanar(content, hostFrame);

  if (scaled && (!CreateProcScaleLayers(Hs, Ws, H, W) || !interpDown)) return 0;

  ncnn::VkMat source, working;
  if (scaled) {
    s.cmd().record_clone(hostFrame, source, s.opt);
    interpDown->forward(source, working, s.cmd(), s.opt);
  } else {
    s.cmd().record_clone(hostFrame, working, s.opt);
    source = working;
  }
  s.submit();

  ncnn::VkMat result;
  result.create(Ws, Hs, 3, elemsize, s.blobAllocator);
  if (!workingFrameUsable(working, Ws, Hs) || result.empty()) return 0;

  for (int row = 0; row < grid.rows; ++row) {
    for (int column = 0; column < grid.columns; ++column) {
      const TileRect tile = tileRect(grid, column, row);
      ncnn::VkMat tileInput, tileOutput;
      tileInput.create(tile.inWidth, tile.inHeight, 3, elemsize, s.blobAllocator);
      recordPreproc(s, *this, grid, tile, working, tileInput);
      {
        ncnn::Extractor ex = s.extractor(*cartoonNet);
        ex.input(kCartoonInput, tileInput);
        ex.extract(kCartoonOutput, tileOutput, s.cmd());
      }
      recordPostproc(s, *this, grid, tile, column, row, tileOutput, result);
      s.submit();
    }
  }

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
