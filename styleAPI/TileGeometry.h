// Tile geometry: tile size from the GPU memory figure, grid, overlap and border
// per mode, and per tile the cut-out and write-back rectangles.
#pragma once

#include <cstdint>
#include <vector>

// Base tile edge for a memory figure in MB.
int baseTileEdge(uint32_t figure);

// Tile edge E: the base edge in Cartoon mode, half of it in Style Transfer mode.
int tileEdge(uint32_t figure, bool isCartoon);

// Tile length along one axis of `size` pixels (size >= 1): ceil(size / pieces)
// rounded up to a multiple of 8.
int tileLength(int size, int edge);

// Processing size: each side of the frame times scaleFactor in single precision,
// truncated toward zero.
int scaledSide(int side, float scaleFactor);

struct TileGrid {
  int width = 0;      // processing size
  int height = 0;
  int tileWidth = 0;
  int tileHeight = 0;
  int columns = 0;
  int rows = 0;
  int overlap = 0;    // O
  int border = 0;     // b
  int ramp = 0;       // r
  float offset = 0;   // value offset of the pre- and post-processing shaders
};

// Grid of a processing size; tileWidth and tileHeight as SetTileSize gives them.
// Needs width and height of at least 1.
TileGrid tileGrid(int width, int height, int tileWidth, int tileHeight, bool isCartoon,
                  int overlap);

struct TileRect {
  int x0 = 0;        // origin of the tile input in the processing frame
  int y0 = 0;
  int inWidth = 0;   // tw, tile input width (multiple of 8)
  int inHeight = 0;  // th
  int offsetX = 0;   // first result column written
  int offsetY = 0;
  int gxMax = 0;     // columns written
  int gyMax = 0;     // rows written
};

TileRect tileRect(const TileGrid& grid, int column, int row);

// One push-constant value as the shaders read it.
union PushValue {
  int32_t i;
  float f;
};

inline PushValue pushInt(int32_t v) {
  PushValue p;
  p.i = v;
  return p;
}

inline PushValue pushFloat(float v) {
  PushValue p;
  p.f = v;
  return p;
}

// Push constants of the pre-processing dispatch, in declaration order (12).
std::vector<PushValue> preprocPushValues(const TileGrid& grid, const TileRect& tile,
                                         int frameCstep, int tileCstep, float gain);

// Push constants of the post-processing dispatch, in declaration order (17);
// outW, outH and outCstep describe the network's output for the tile.
std::vector<PushValue> postprocPushValues(const TileGrid& grid, const TileRect& tile,
                                          int column, int row, int outW, int outH,
                                          int outCstep, int resultCstep, float gain);
