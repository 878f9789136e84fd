// Types shared by the render path and the engine bridge: the host layout of a world and the
// mode and slider values of one frame.
#pragma once

// Host layout of a world; 0 to 5 select a pair of pixel-format conversions.
enum WorkPixelFormat : int {
  WPF_ARGB8U = 0,
  WPF_ARGB16U = 1,
  WPF_ARGBFloat = 2,
  WPF_BGRA8U = 3,
  WPF_BGRA16U = 4,
  WPF_BGRAFloat = 5,
  WPF_Unknown = 6,
};

// Mode and slider values of one frame; sliders scaled from 0..100 to 0..1.
struct StyleParam {
  bool isCartoon = true;
  float cartoonStrength = 0.0f;
  bool showOverlay = false;
  float styleScale = 0.0f;
  float styleLight = 0.0f;
  float contrast = 0.0f;
  float luma = 0.0f;
  float chroma = 0.0f;
};
