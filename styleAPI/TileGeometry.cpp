/*
 * Derives tile sizes from a GPU memory figure and cuts a processing frame into overlapping tiles.
 * It also packs each tile's geometry into the push constants of the pre- and post-processing
 * shaders. tileEdge picks a maximum edge, tileLength splits an axis into equal pieces no longer
 * than it, and tileGrid counts tiles and sets the overlap, border and ramp for the mode. tileRect
 * then gives each tile's cut-out origin and size and its write-back region.
 */
#include "TileGeometry.h"

#include <algorithm>

namespace {

// Rounds up to a multiple of 8 for non-negative values; e.g. 13 gives 16 and 16 stays 16.
int roundUp8(int value) { return 8 * ((value + 7) / 8); }

PushValue pi(int v) { return pushInt(v); }
PushValue pf(float v) { return pushFloat(v); }

}  // namespace

int baseTileEdge(uint32_t figure) {
  if (figure > 22000) return 2560;
  if (figure > 15000) return 1920;
  if (figure > 7500) return 1280;
  if (figure > 3500) return 720;
  if (figure > 2500) return 512;
  if (figure > 1500) return 480;
  return 256;
}

int tileEdge(uint32_t figure, bool isCartoon) {
  const int base = baseTileEdge(figure);
  return isCartoon ? base : base >> 1;
}

int tileLength(int size, int edge) {
  // pieces = ceil(size / edge); e.g. size 1000, edge 640: pieces 2, t = 1001 / 2 = 500.5 truncated
  // to 500, rounded up to 504.
  const int pieces = (size + edge - 1) / edge;
  const int t = static_cast<int>(static_cast<float>(size + pieces - 1) / static_cast<float>(pieces));
  return roundUp8(t);
}

int scaledSide(int side, float scaleFactor) {
  return static_cast<int>(scaleFactor * static_cast<float>(side));
}

TileGrid tileGrid(int width, int height, int tileWidth, int tileHeight, bool isCartoon,
                  int overlap) {
  TileGrid g;
  g.width = width;
  g.height = height;
  g.tileWidth = tileWidth;
  g.tileHeight = tileHeight;
  // Ceiling division; e.g. width 1000 with tileWidth 504 gives 2 columns.
  g.columns = (width + tileWidth - 1) / tileWidth;
  g.rows = (height + tileHeight - 1) / tileHeight;
  if (isCartoon) {
    // A single-tile frame uses an overlap of 16, and tiles narrower than 512 halve it. E.g.
    // overlap 32 gives border 12 and ramp 8, while the non-cartoon branch gives border 8 and ramp
    // 24.
    g.overlap = (g.columns == 1 && g.rows == 1) ? 16 : overlap;
    if (tileWidth < 512) g.overlap /= 2;
    g.border = 3 * g.overlap / 8;
    g.ramp = g.overlap - 2 * g.border;
    g.offset = 0.5f;
  } else {
    g.overlap = overlap;
    g.border = g.overlap / 4;
    g.ramp = g.overlap - g.border;
    g.offset = 0.0f;
  }
  return g;
}

TileRect tileRect(const TileGrid& g, int column, int row) {
  TileRect t;
  // Steps back by the overlap from the tile's start but never before -border; e.g. overlap 32,
  // border 8: column 0 starts at -8, column 1 (tileWidth 504) at 472.
  t.x0 = std::max(column * g.tileWidth - g.overlap, -g.border);
  t.y0 = std::max(row * g.tileHeight - g.overlap, -g.border);
  const int xEnd = std::min((column + 1) * g.tileWidth, g.width);
  const int yEnd = std::min((row + 1) * g.tileHeight, g.height);
  // Spans from x0 to the tile's end plus the overlap, rounded to 8. For width 1000: column 0 gives
  // 504+8+32 = 544, and column 1 gives 1000-472+32 = 560.
  t.inWidth = roundUp8(xEnd - t.x0 + g.overlap);
  t.inHeight = roundUp8(yEnd - t.y0 + g.overlap);
  // The write-back skips the border; column 0 starts at 0, column 1 at 480.
  t.offsetX = t.x0 + g.border;
  t.offsetY = t.y0 + g.border;
  // Limited by the frame and by the tile input less its border; column 1 above gives min(520, 552)
  // = 520.
  t.gxMax = std::min(g.width - t.offsetX, t.inWidth - g.border);
  t.gyMax = std::min(g.height - t.offsetY, t.inHeight - g.border);
  return t;
}

std::vector<PushValue> preprocPushValues(const TileGrid& g, const TileRect& t, int frameCstep,
                                         int tileCstep, float gain) {
  // Twelve values in the order the shader declares them; reordering them changes what the shader
  // reads.
  return {pi(g.width),     pi(g.height),     pi(frameCstep), pi(t.inWidth),
          pi(t.inHeight),  pi(tileCstep),    pi(0),          pi(0),
          pi(t.x0),        pi(t.y0),         pf(gain),       pf(g.offset)};
}

std::vector<PushValue> postprocPushValues(const TileGrid& g, const TileRect& t, int column,
                                          int row, int outW, int outH, int outCstep,
                                          int resultCstep, float gain) {
  // Seventeen values in declaration order; the ramp is passed once for each axis.
  return {pi(outW),      pi(outH),       pi(outCstep),  pi(g.width),   pi(g.height),
          pi(resultCstep), pi(t.offsetX), pi(t.gxMax),  pi(t.offsetY), pi(t.gyMax),
          pi(g.ramp),    pi(g.ramp),     pf(gain),      pf(g.offset),  pi(column),
          pi(row),       pi(g.border)};
}
