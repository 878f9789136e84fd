/*
 * Pins the tile-geometry functions to exact numbers. These are the base edge for each heap figure,
 * the edge for each mode, the tile length for a frame side, and scaled sides. For the grid they
 * are the overlap, border, ramp and offset, each tile's input rectangle and written area, and the
 * push lists built from a tile. A property test checks over several frames that every write stays
 * inside the frame and that the writes together cover every pixel.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TileGeometry.h"

namespace {

// Each pair of cases brackets a threshold: the upper figure of a band is inclusive, so 1500 gives
// 256 and 1501 gives 480.
TEST(TileGeometry, BaseEdgeBoundaries) {
  const struct {
    uint32_t figure;
    int edge;
  } cases[] = {{0, 256},       {1500, 256},  {1501, 480},  {2500, 480},  {2501, 512},
               {3500, 512},    {3501, 720},  {7500, 720},  {7501, 1280}, {15000, 1280},
               {15001, 1920},  {22000, 1920}, {22001, 2560}, {0xFFFFFFFFu, 2560}};
  for (const auto& c : cases) EXPECT_EQ(baseTileEdge(c.figure), c.edge) << c.figure;
}

TEST(TileGeometry, EdgePerMode) {
  const uint32_t figures[] = {30000, 20000, 8000, 4000, 3000, 2000, 1000};
  const int styleEdges[] = {1280, 960, 640, 360, 256, 240, 128};
  for (int i = 0; i < 7; ++i) {
    // Style mode has its own edge for each figure, while cartoon mode always equals the base edge.
    EXPECT_EQ(tileEdge(figures[i], false), styleEdges[i]);
    EXPECT_EQ(tileEdge(figures[i], true), baseTileEdge(figures[i]));
  }
}

TEST(TileGeometry, TileLength) {
  // A side up to the edge is kept (1280 and 1080 with 1280); 1281 drops to 648 and 1920 to half,
  // 960; a side of 1 still gives 8.
  EXPECT_EQ(tileLength(1280, 1280), 1280);
  EXPECT_EQ(tileLength(1281, 1280), 648);
  EXPECT_EQ(tileLength(1920, 1280), 960);
  EXPECT_EQ(tileLength(1080, 1280), 1080);
  EXPECT_EQ(tileLength(1280, 512), 432);
  EXPECT_EQ(tileLength(720, 512), 360);
  EXPECT_EQ(tileLength(1080, 640), 544);
  EXPECT_EQ(tileLength(1, 256), 8);
}

TEST(TileGeometry, ScaledSide) {
  // The result is truncated: 1919*0.5 = 959.5 gives 959 and 3*0.25 = 0.75 gives 0.
  EXPECT_EQ(scaledSide(1920, 0.5f), 960);
  EXPECT_EQ(scaledSide(1919, 0.5f), 959);
  EXPECT_EQ(scaledSide(1080, 1.0f), 1080);
  EXPECT_EQ(scaledSide(3, 0.25f), 0);
}

struct Axis {
  // First input coordinate (negative when the input starts before the frame), input length, first
  // written coordinate and count of written pixels.
  int origin, input, offset, written;
};

// Checks columns along the first row and rows along the first column.
void expectAxes(const TileGrid& g, const std::vector<Axis>& columns, const std::vector<Axis>& rows) {
  // Asserting the counts first stops the loop from indexing past either vector.
  ASSERT_EQ(g.columns, static_cast<int>(columns.size()));
  ASSERT_EQ(g.rows, static_cast<int>(rows.size()));
  for (int c = 0; c < g.columns; ++c)
    for (int r = 0; r < g.rows; ++r) {
      // All tiles in a column share that column's x values, and all tiles in a row share its y
      // values.
      const TileRect t = tileRect(g, c, r);
      EXPECT_EQ(t.x0, columns[c].origin) << c;
      EXPECT_EQ(t.inWidth, columns[c].input) << c;
      EXPECT_EQ(t.offsetX, columns[c].offset) << c;
      EXPECT_EQ(t.gxMax, columns[c].written) << c;
      EXPECT_EQ(t.y0, rows[r].origin) << r;
      EXPECT_EQ(t.inHeight, rows[r].input) << r;
      EXPECT_EQ(t.offsetY, rows[r].offset) << r;
      EXPECT_EQ(t.gyMax, rows[r].written) << r;
    }
}

void expectGrid(const TileGrid& g, int tileWidth, int tileHeight, int overlap, int border,
                int ramp, float offset) {
  EXPECT_EQ(g.tileWidth, tileWidth);
  EXPECT_EQ(g.tileHeight, tileHeight);
  EXPECT_EQ(g.overlap, overlap);
  EXPECT_EQ(g.border, border);
  EXPECT_EQ(g.ramp, ramp);
  EXPECT_FLOAT_EQ(g.offset, offset);
}

TileGrid gridFor(int w, int h, uint32_t figure, bool cartoon, int overlap) {
  const int edge = tileEdge(figure, cartoon);
  return tileGrid(w, h, tileLength(w, edge), tileLength(h, edge), cartoon, overlap);
}

TEST(TileGeometry, CartoonTwoColumns) {
  const TileGrid g = gridFor(1920, 1080, 8000, true, 128);
  expectGrid(g, 960, 1080, 128, 48, 32, 0.5f);
  // The second column starts at 832 = 960 - 128 and writes from 880 = 832 + 48 for 1040 pixels,
  // ending at 1920. The first column's 1088 written pixels overlap it by 208.
  expectAxes(g, {{-48, 1136, 0, 1088}, {832, 1216, 880, 1040}}, {{-48, 1256, 0, 1080}});
}

TEST(TileGeometry, CartoonNarrowTilesHalveTheOverlap) {
  const TileGrid g = gridFor(1280, 720, 3000, true, 128);
  // Edge 512 gives tiles of 432x360, and the overlap halves to 64. Column origins step by 432 - 64
  // = 368, and the last column writes 824 + 456 = 1280.
  expectGrid(g, 432, 360, 64, 24, 16, 0.5f);
  expectAxes(g, {{-24, 520, 0, 496}, {368, 560, 392, 536}, {800, 544, 824, 456}},
             {{-24, 448, 0, 424}, {296, 488, 320, 400}});
}

TEST(TileGeometry, CartoonHalvingLooksAtTheWidthOnly) {
  // Tiles 480 wide and 544 high: the overlap is halved in both directions.
  const TileGrid g = tileGrid(960, 1088, 480, 544, true, 128);
  EXPECT_EQ(g.overlap, 64);
  const TileGrid wide = tileGrid(1088, 960, 544, 480, true, 128);
  EXPECT_EQ(wide.overlap, 128);
}

TEST(TileGeometry, CartoonOneTile) {
  const TileGrid g = gridFor(640, 480, 8000, true, 128);
  // A single tile per axis gets a much smaller overlap, border and ramp, and writes the whole
  // frame starting at 0.
  expectGrid(g, 640, 480, 16, 6, 4, 0.5f);
  expectAxes(g, {{-6, 664, 0, 640}}, {{-6, 504, 0, 480}});

  const TileGrid narrow = gridFor(300, 200, 8000, true, 128);
  EXPECT_EQ(narrow.overlap, 8);
  EXPECT_EQ(narrow.border, 3);
  EXPECT_EQ(narrow.ramp, 2);
}

TEST(TileGeometry, StyleTransferGrid) {
  const TileGrid g = gridFor(1920, 1080, 8000, false, 16);
  // Column origins are 640 - 16 = 624 and 1280 - 16 = 1264, and each offset is origin + border
  // (628, 1268).
  expectGrid(g, 640, 544, 16, 4, 12, 0.0f);
  expectAxes(g, {{-4, 664, 0, 660}, {624, 672, 628, 668}, {1264, 672, 1268, 652}},
             {{-4, 568, 0, 564}, {528, 568, 532, 548}});
  // Feature maps of the tiles and the blended seams.
  EXPECT_EQ(tileRect(g, 0, 0).inWidth / 4, 166);
  EXPECT_EQ(tileRect(g, 1, 0).inWidth / 4, 168);
  EXPECT_EQ(tileRect(g, 0, 1).inHeight / 4, 142);
  // The last ramp pixel of column 1, 628 + 12 - 1, lands on 639, the last column of tile 0's
  // nominal 640.
  EXPECT_EQ(tileRect(g, 1, 0).offsetX + g.ramp - 1, 639);
  EXPECT_EQ(tileRect(g, 2, 0).offsetX + g.ramp - 1, 1279);
  EXPECT_EQ(tileRect(g, 0, 1).offsetY + g.ramp - 1, 543);
}

TEST(TileGeometry, StyleTransferHalfScale) {
  // The frame is halved to 960x540 before gridding.
  const TileGrid g = gridFor(scaledSide(1920, 0.5f), scaledSide(1080, 0.5f), 8000, false, 16);
  EXPECT_EQ(g.tileWidth, 480);
  EXPECT_EQ(g.tileHeight, 544);
  EXPECT_EQ(g.columns, 2);
  EXPECT_EQ(g.rows, 1);
}

TEST(TileGeometry, WritesStayInsideTheFrameAndCoverIt) {
  const struct {
    int w, h;
    uint32_t figure;
    bool cartoon;
    int overlap;
  } cases[] = {{1920, 1080, 8000, true, 128}, {1281, 721, 1000, true, 128},
               {1919, 1079, 2000, false, 16}, {257, 33, 1000, false, 16},
               {1, 1, 1000, true, 128},       {4000, 3000, 30000, true, 128}};
  for (const auto& c : cases) {
    const TileGrid g = gridFor(c.w, c.h, c.figure, c.cartoon, c.overlap);
    std::vector<int> written(static_cast<size_t>(c.w) * c.h, 0);
    for (int r = 0; r < g.rows; ++r)
      for (int col = 0; col < g.columns; ++col) {
        const TileRect t = tileRect(g, col, r);
        EXPECT_GE(t.x0, -g.border);
        EXPECT_GE(t.y0, -g.border);
        // Every input length is a multiple of 8.
        EXPECT_EQ(t.inWidth % 8, 0);
        EXPECT_EQ(t.inHeight % 8, 0);
        // Asserting here keeps out-of-range indices away from the coverage vector.
        ASSERT_GE(t.offsetX, 0);
        ASSERT_GE(t.offsetY, 0);
        ASSERT_LE(t.offsetX + t.gxMax, c.w);
        ASSERT_LE(t.offsetY + t.gyMax, c.h);
        for (int y = t.offsetY; y < t.offsetY + t.gyMax; ++y)
          for (int x = t.offsetX; x < t.offsetX + t.gxMax; ++x) written[y * c.w + x] = 1;
      }
    for (int v : written) ASSERT_EQ(v, 1) << c.w << "x" << c.h;
  }
}

TEST(TileGeometry, PushValues) {
  const TileGrid g = gridFor(1920, 1080, 8000, false, 16);
  const TileRect t = tileRect(g, 1, 1);
  // Source 1920, 1080 and cstep 1920*1080 = 2073600; tile 672, 568 and cstep 672*568 = 381696; no
  // padding for an interior tile; crop at the tile origin 624, 528; scale; offset 0 in style mode.
  const std::vector<PushValue> pre = preprocPushValues(g, t, 2073600, 381696, 1.5f);
  ASSERT_EQ(pre.size(), 12u);
  const int preInts[] = {1920, 1080, 2073600, 672, 568, 381696, 0, 0, 624, 528};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(pre[i].i, preInts[i]) << i;
  EXPECT_EQ(pre[10].f, 1.5f);
  EXPECT_EQ(pre[11].f, 0.0f);

  // Tile size and cstep, then frame size and cstep, then written offset and count on each axis
  // (628, 668, 532, 548), the ramp 12 twice, scale and offset, tile indices 1, 1, and numExt,
  // which equals the border 4.
  const std::vector<PushValue> post = postprocPushValues(g, t, 1, 1, 672, 568, 381696, 2073600, 1.5f);
  ASSERT_EQ(post.size(), 17u);
  const int postInts[] = {672, 568, 381696, 1920, 1080, 2073600, 628, 668, 532, 548, 12, 12};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(post[i].i, postInts[i]) << i;
  EXPECT_EQ(post[12].f, 1.5f);
  EXPECT_EQ(post[13].f, 0.0f);
  EXPECT_EQ(post[14].i, 1);
  EXPECT_EQ(post[15].i, 1);
  EXPECT_EQ(post[16].i, 4);

  const TileGrid cartoon = gridFor(640, 480, 8000, true, 128);
  // The cartoon grid's offset of 0.5 appears as push value 11.
  EXPECT_EQ(preprocPushValues(cartoon, tileRect(cartoon, 0, 0), 1, 1, 1.0f)[11].f, 0.5f);
}

}  // namespace
