/*
 * Only widths are tested; for example, a 300 x 10 input with no style world passes in Cartoon
 * mode.
 */
#include "RenderGate.h"

bool framePassesGate(A_long inputWidth, A_long styleWidth, bool isCartoon) {
  return inputWidth >= 256 && (styleWidth == 0 || styleWidth >= 32) && (styleWidth != 0 || isCartoon);
}
