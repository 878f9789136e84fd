// Parameter values for frames whose result the tests can predict.
#pragma once

#include "AeParams.h"
#include "TestHost.h"

// The given mode (popup value 1 Cartoon, 2 Style Transfer) at gain 1 (strength and
// light 50), with no scaling, no luma or chroma blend, no contrast and no overlay.
inline void setPlainSettings(testhost::TestHost& host, int mode) {
  host.param(PARAM_STYLE_MODE).u.pd.value = mode;
  host.param(PARAM_CARTOON_STRENGTH).u.fs_d.value = 50;
  host.param(PARAM_STYLE_LIGHT).u.fs_d.value = 50;
  host.param(PARAM_STYLE_SCALE).u.fs_d.value = 0;
  host.param(PARAM_CONTRAST).u.fs_d.value = 0;
  host.param(PARAM_LUMA).u.fs_d.value = 0;
  host.param(PARAM_CHROMA).u.fs_d.value = 0;
  host.param(PARAM_SHOW_OVERLAY).u.bd.value = 0;
}
