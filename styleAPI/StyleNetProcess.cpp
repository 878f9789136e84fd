/*
 * Styles one frame on the GPU. process falls back to passThrough whenever styleFrame fails and
 * always returns 0. styleFrame uploads the content and resizes content and style to fixed squares.
 * It runs vgg on both squares and mtxTm to get the per-frame statistics cm, sm and tx. Each tile
 * then goes through preprocessing, vgg, mtx with those statistics, dec and postprocessing into one
 * result frame, and finishFrame scales it back, blends and downloads. Work is recorded in the
 * FrameSession and sent as separate submissions, so intermediates of one stage can be freed before
 * the next.
 */
#include "FrameWork.h"
#include "StyleNet.h"
#include "TileGeometry.h"
#include "fxPassThrough.h"
#include "gpu.h"
#include "layer.h"

namespace {

// The feature transform of one tile's features by the frame's statistics.
bool recordTransform(FrameSession& s, const ncnn::Net& mtxNet, const ncnn::VkMat& features,
                     const ncnn::VkMat& cm, const ncnn::VkMat& sm, const ncnn::VkMat& tx,
                     ncnn::VkMat& transform) {
  // && stops at the first failing input, so a failed step leaves the later inputs unset and
  // nothing is extracted.
  ncnn::Extractor ex = s.extractor(mtxNet);
  return ex.input("cf", features) == 0 && ex.input("cm", cm) == 0 && ex.input("sm", sm) == 0 &&
         ex.input("tx", tx) == 0 && ex.extract("mtxOut", transform, s.cmd()) == 0;
}

}  // namespace

int StyleNet::process(const ORBIK::Image& content, const ORBIK::Image& style, ORBIK::Image& out) {
  // The caller gets 0 even when the frame was only passed through.
  if (!styleFrame(content, style, out)) passThrough(content, out);
  return 0;
}

bool StyleNet::styleFrame(const ORBIK::Image& content, const ORBIK::Image& style, ORBIK::Image& out) {
  FrameSizes sizes;
  if (!prepareFrame("process", content, &style, out, scaleFactor, sizes) ||
      !enginePipelinesReady("process", *this, true))
    return false;
  const int Ws = sizes.procWidth, Hs = sizes.procHeight;

  FrameSession s(vkdev, vggNet->opt);

  // SetTileSize must run first: tileGrid reads the tileWidth and tileHeight it sets. Passing false
  // to tileGrid selects the non-cartoon overlap rules (border overlap/4, value offset 0).
  SetTileSize(Ws, Hs);
  const TileGrid grid = tileGrid(Ws, Hs, tileWidth, tileHeight, false, overlap);

  s.startRecorder();

  ncnn::Mat hostFrame, hostStyle;
  if (!splitPlanar(content, hostFrame) || !splitPlanar(style, hostStyle)) return false;

  // Submission 1: the upload.
  ncnn::VkMat source, working;
  if (!recordUpload(s, *this, sizes, hostFrame, source, working) || !s.submit()) return false;
  // The working frame is checked only after its submission has run.
  if (!workingFrameUsable(working, Ws, Hs)) return false;

  ncnn::VkMat cm, sm, tx;
  {
    // Submission 2: the squares.
    ncnn::VkMat styleUpload, styleSquare, contentSquare;
    // Uploads the planar style copy; an empty result means the upload failed.
    s.cmd().record_clone(hostStyle, styleUpload, s.opt);
    if (styleUpload.empty() ||
        interpStyle->forward(styleUpload, styleSquare, s.cmd(), s.opt) != 0 ||
        interpContent->forward(working, contentSquare, s.cmd(), s.opt) != 0 || !s.submit())
      return false;

    // Submission 3: the per-frame statistics, and the result frame the tiles
    // write into, made once the squares and features are released.
    ncnn::VkMat contentFeatures, styleFeatures;
    if (!recordNetwork(s, *vggNet, "vggIn", contentSquare, "vggOut", contentFeatures) ||
        !recordNetwork(s, *vggNet, "vggIn", styleSquare, "vggOut", styleFeatures))
      return false;
    {
      // The extractor lives only in this block, and the squares and features die with the outer
      // block, before the result frame is made.
      ncnn::Extractor ex = s.extractor(*mtxTmNet);
      if (ex.input("cf", contentFeatures) != 0 || ex.input("sf", styleFeatures) != 0 ||
          ex.extract("cm", cm, s.cmd()) != 0 || ex.extract("sm", sm, s.cmd()) != 0 ||
          ex.extract("tx", tx, s.cmd()) != 0)
        return false;
    }
  }

  ncnn::VkMat result;
  // Made after the squares and full-frame features are released, so they never share memory with
  // the result.
  if (!recordResultFrame(s, working, result) || !s.submit()) return false;

  for (int row = 0; row < grid.rows; ++row) {
    for (int column = 0; column < grid.columns; ++column) {
      const TileRect tile = tileRect(grid, column, row);
      ncnn::VkMat tileInput, tileFeatures, tileTransform, tileOutput;
      // Three channels at the tile input size from tileRect, which is a multiple of 8.
      tileInput.create(tile.inWidth, tile.inHeight, 3, sizes.elemsize, s.blobAllocator);
      // The mtx network is reshaped for each tile to a quarter of the tile input; inWidth is a
      // multiple of 8, so e.g. 264 gives exactly 66.
      setTileReshape(*mtxNet, tile.inWidth / 4, tile.inHeight / 4);
      // The chain stops at the first failing step, and postprocessing is recorded only when every
      // step succeeded.
      if (recordPreproc(s, *this, grid, tile, working, tileInput) &&
          recordNetwork(s, *vggNet, "vggIn", tileInput, "vggOut", tileFeatures) &&
          recordTransform(s, *mtxNet, tileFeatures, cm, sm, tx, tileTransform) &&
          recordNetwork(s, *decNet, "decIn", tileTransform, "decOut", tileOutput))
        recordPostproc(s, *this, grid, tile, column, row, tileOutput, result);
      // A tile whose submission fails ran none of its work: its input stays.
      // On a lost device nothing more runs.
      if (!s.submit() && deviceLost()) return false;
    }
  }

  // Last submission: scale back, blend and download.
  return finishFrame(s, *this, sizes, result, source, out);
}
