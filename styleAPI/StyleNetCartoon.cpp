/*
 * Runs the cartoon network over a frame in overlapping GPU tiles. The upload and the result frame
 * go in a first submission, each tile gets a submission of its own, and finishFrame does the last
 * one. When no frame comes out, content is passed through unchanged.
 */
#include "FrameWork.h"
#include "StyleNet.h"
#include "TileGeometry.h"
#include "fxPassThrough.h"
#include "gpu.h"
#include "layer.h"

namespace {

const char* const kCartoonInput = "input";
const char* const kCartoonOutput = "generator/Conv_9/Conv2D_raw_output___4:0";

}  // namespace

int StyleNet::processCartoon(const ORBIK::Image& content, ORBIK::Image& out) {
  // Always returns 0; a failed frame shows only as content copied into out.
  if (!cartoonFrame(content, out)) passThrough(content, out);
  return 0;
}

bool StyleNet::cartoonFrame(const ORBIK::Image& content, ORBIK::Image& out) {
  FrameSizes sizes;
  if (!prepareFrame("processCartoon", content, nullptr, out, scaleFactor, sizes) ||
      !enginePipelinesReady("processCartoon", *this, false))
    return false;
  const int Ws = sizes.procWidth, Hs = sizes.procHeight;

  FrameSession s(vkdev, vggNet->opt);

  // SetTileSize has to run before tileGrid, which reads tileWidth and tileHeight.
  SetTileSize(Ws, Hs);
  const TileGrid grid = tileGrid(Ws, Hs, tileWidth, tileHeight, true, overlap);

  s.startRecorder();

  ncnn::Mat hostFrame;
  if (!splitPlanar(content, hostFrame)) return false;

  ncnn::VkMat source, working, result;
  // The result frame must exist on the GPU before any tile writes into it, so this first
  // submission has to succeed or the frame is abandoned.
  if (!recordUpload(s, *this, sizes, hostFrame, source, working) ||
      !workingFrameUsable(working, Ws, Hs) || !recordResultFrame(s, working, result) || !s.submit())
    return false;

  for (int row = 0; row < grid.rows; ++row) {
    for (int column = 0; column < grid.columns; ++column) {
      const TileRect tile = tileRect(grid, column, row);
      ncnn::VkMat tileInput, tileOutput;
      tileInput.create(tile.inWidth, tile.inHeight, 3, sizes.elemsize, s.blobAllocator);
      if (recordPreproc(s, *this, grid, tile, working, tileInput) &&
          recordNetwork(s, *cartoonNet, kCartoonInput, tileInput, kCartoonOutput, tileOutput))
        recordPostproc(s, *this, grid, tile, column, row, tileOutput, result);
      // A tile whose submission fails ran none of its work: its input stays.
      // On a lost device nothing more runs.
      if (!s.submit() && deviceLost()) return false;
    }
  }

  return finishFrame(s, *this, sizes, result, source, out);
}
