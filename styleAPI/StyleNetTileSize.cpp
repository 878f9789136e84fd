#include "EngineLayers.h"
#include "StyleNet.h"
#include "TileGeometry.h"

void StyleNet::SetTileSize(int width, int height) {
  // The tile rule needs at least one pixel each way; callers skip such frames.
  if (width < 1 || height < 1) return;
  const uint32_t figure = heapBudget >= 0 ? static_cast<uint32_t>(heapBudget)
                                          : static_cast<uint32_t>(gpuHeapFigure(0));
  const int edge = tileEdge(figure, isCartoon);
  tileWidth = tileLength(width, edge);
  tileHeight = tileLength(height, edge);
}
