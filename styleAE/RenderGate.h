// Which frames reach the engine; the others are copied through.
#pragma once

#include "tavelo_host/EffectTypes.h"

// Processed when the input is at least 256 pixels wide, the style world 0 (none) or at least 32
// wide, and there is a style world or the mode is Cartoon.
bool framePassesGate(A_long inputWidth, A_long styleWidth, bool isCartoon);
