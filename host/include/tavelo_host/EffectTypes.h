// The host's effect plug-in interface: scalar types, commands, error codes, flags, pixel-format
// codes and the records handed to the entry point.
#pragma once

#include <cstdint>

typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef int16_t A_short;
typedef char A_char;
typedef unsigned char A_Boolean;
typedef int32_t A_Err;
typedef unsigned char PF_Boolean;
typedef double PF_FpLong;
typedef float PF_FpShort;
typedef int32_t PF_Err;
typedef int32_t PF_Cmd;
typedef int32_t PF_ParamIndex;
typedef int32_t PF_ParamType;
typedef int32_t PF_OutFlags;
typedef int32_t PF_OutFlags2;
typedef void* PF_ProgPtr;
typedef void* PF_PixelPtr;
typedef int32_t AEGP_PluginID;

// ---- Commands (selectors of the entry point) ----
enum : PF_Cmd {
  PF_Cmd_ABOUT = 0,
  PF_Cmd_GLOBAL_SETUP = 1,
  PF_Cmd_GLOBAL_SETDOWN = 3,
  PF_Cmd_PARAMS_SETUP = 4,
  PF_Cmd_RENDER = 11,
  PF_Cmd_UPDATE_PARAMS_UI = 14,
  PF_Cmd_SMART_PRE_RENDER = 23,
  PF_Cmd_SMART_RENDER = 24,
};

// ---- Error codes ----
enum : PF_Err {
  PF_Err_NONE = 0,
  PF_Err_OUT_OF_MEMORY = 4,
  A_Err_MISSING_SUITE = 13,
  PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
  PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
  PF_Err_BAD_CALLBACK_PARAM = 516,
};

// ---- Option flags ----
enum : PF_OutFlags {
  PF_OutFlag_NONE = 0,
  PF_OutFlag_USE_OUTPUT_EXTENT = 0x40,
  PF_OutFlag_DISPLAY_ERROR_MESSAGE = 0x100,
  PF_OutFlag_REFRESH_UI = 0x20000,
  PF_OutFlag_FORCE_RERENDER = 0x400000,
  PF_OutFlag_DEEP_COLOR_AWARE = 0x2000000,
  PF_OutFlag_SEND_UPDATE_PARAMS_UI = 0x4000000,
};
enum : PF_OutFlags2 {
  PF_OutFlag2_NONE = 0,
  PF_OutFlag2_SUPPORTS_SMART_RENDER = 0x400,
  PF_OutFlag2_FLOAT_COLOR_AWARE = 0x1000,
  PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 0x8000000,
};

// ---- Versions ----
enum { PF_Stage_DEVELOP = 0, PF_Stage_ALPHA = 1, PF_Stage_BETA = 2, PF_Stage_RELEASE = 3 };

// Packed effect version word: build in bits 0-8, stage 9-10, fix level 11-14, minor 15-18,
// major 19-21.
constexpr A_u_long PF_VersionWord(A_u_long major, A_u_long minor, A_u_long fix, A_u_long stage,
                                  A_u_long build) {
  return ((major & 0x7u) << 19) | ((minor & 0xFu) << 15) | ((fix & 0xFu) << 11) |
         ((stage & 0x3u) << 9) | (build & 0x1FFu);
}

// ---- Applications ----
// appl_id of Premiere Pro: the characters "PrMr", P in the highest byte. Any other value is
// After Effects.
constexpr A_long kPremiereApplId = 0x50724D72;

// ---- Pixel formats ----
// Four characters, the first in the lowest byte.
constexpr A_u_long PF_CharsCode(char c0, char c1, char c2, char c3) {
  return A_u_long(uint8_t(c0)) | (A_u_long(uint8_t(c1)) << 8) | (A_u_long(uint8_t(c2)) << 16) |
         (A_u_long(uint8_t(c3)) << 24);
}

typedef A_u_long PF_PixelFormat;
enum : PF_PixelFormat {
  PF_PixelFormat_ARGB32 = PF_CharsCode('a', 'r', 'g', 'b'),
  PF_PixelFormat_ARGB64 = PF_CharsCode('a', 'e', '1', '6'),
  PF_PixelFormat_ARGB128 = PF_CharsCode('a', 'e', '3', '2'),
  PF_PixelFormat_BGRA32 = PF_CharsCode('b', 'g', 'r', 'a'),
  PF_PixelFormat_INVALID = PF_CharsCode('b', 'a', 'd', 'f'),
};

typedef A_u_long PrPixelFormat;
enum : PrPixelFormat {
  PrPixelFormat_ARGB_4444_8u = PF_CharsCode('a', 'r', 'g', 'b'),
  PrPixelFormat_ARGB_4444_16u = PF_CharsCode('A', 'r', 'g', 'b'),
  PrPixelFormat_ARGB_4444_32f = PF_CharsCode('A', 'R', 'g', 'b'),
  PrPixelFormat_BGRA_4444_8u = PF_CharsCode('b', 'g', 'r', 'a'),
  PrPixelFormat_BGRA_4444_16u = PF_CharsCode('B', 'g', 'r', 'a'),
  PrPixelFormat_BGRA_4444_32f = PF_CharsCode('B', 'G', 'r', 'a'),
};

// ---- Worlds ----
struct PF_Rect {
  A_long left, top, right, bottom;
};

// A frame buffer: `data` is row 0; `rowbytes` is the signed byte distance from one row to the
// next (negative: rows go upwards in memory).
struct PF_LayerDef {
  A_long world_flags;
  PF_PixelPtr data;
  A_long rowbytes;
  A_long width;
  A_long height;
  PF_Rect extent_hint;
  A_long dephault;  // layer parameter: the default layer
};
typedef PF_LayerDef PF_EffectWorld;

enum : A_long { PF_LayerDefault_NONE = 0, PF_LayerDefault_MYSELF = -1 };

// ---- Parameters ----
enum : PF_ParamType {
  PF_Param_LAYER = 0,
  PF_Param_CHECKBOX = 4,
  PF_Param_POPUP = 7,
  PF_Param_FLOAT_SLIDER = 10,
};

enum : A_long { PF_PUI_INVISIBLE = 0x200 };
enum : A_short { PF_ValueDisplayFlag_NONE = 0, PF_ValueDisplayFlag_PERCENT = 1 };

enum { PF_MAX_EFFECT_PARAM_NAME_LEN = 31, PF_MAX_EFFECT_MSG_LEN = 255 };

struct PF_PopupDef {
  A_long value;
  A_short num_choices;
  A_short dephault;
  const A_char* namesptr;  // choices separated by '|'
};

struct PF_CheckBoxDef {
  A_long value;
  A_Boolean dephault;
  const A_char* nameptr;  // label beside the box
};

struct PF_FloatSliderDef {
  PF_FpLong value;
  PF_FpShort valid_min, valid_max;
  PF_FpShort slider_min, slider_max;
  PF_FpShort dephault;
  A_short precision;
  A_short display_flags;
  A_u_long fs_flags;
  PF_FpShort curve_tolerance;
};

union PF_ParamDefUnion {
  PF_LayerDef ld;
  PF_PopupDef pd;
  PF_CheckBoxDef bd;
  PF_FloatSliderDef fs_d;
};

struct PF_ParamDef {
  union {
    A_long id;
  } uu;
  A_long ui_flags;
  PF_ParamType param_type;
  A_char name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
  A_long flags;
  PF_ParamDefUnion u;
};
typedef PF_ParamDef* PF_ParamList[];

// ---- Callbacks ----
struct PF_ANSICallbacks {
  int (*sprintf)(A_char* buffer, const A_char* format, ...);
  A_char* (*strcpy)(A_char* dest, const A_char* src);
};

struct PF_UtilCallbacks {
  // Copies src into dst; null rectangles mean the whole worlds.
  PF_Err (*copy)(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_r,
                 PF_Rect* dst_r);
  PF_ANSICallbacks ansi;
};

struct PF_InteractCallbacks {
  PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDef* def);
  PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
                           A_long time_step, A_u_long time_scale, PF_ParamDef* param);
  PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
};

struct SPBasicSuite;

// ---- Records handed to the entry point ----
struct PF_InData {
  PF_InteractCallbacks inter;
  PF_UtilCallbacks* utils;
  PF_ProgPtr effect_ref;
  A_long appl_id;
  A_long current_time;
  A_long time_step;
  A_u_long time_scale;
  SPBasicSuite* pica_basicP;
};

struct PF_OutData {
  A_u_long my_version;
  A_long num_params;
  PF_OutFlags out_flags;
  PF_OutFlags2 out_flags2;
  A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
};

// The plug-in's one exported function, looked up by the name "EffectMain".
typedef PF_Err (*PF_EffectMainFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                    PF_ParamDef* params[], PF_LayerDef* output, void* extra);

// The whole-world copy of the host's utilities.
inline PF_Err PF_COPY(const PF_InData* in_data, PF_EffectWorld* src, PF_EffectWorld* dst,
                      PF_Rect* src_r = nullptr, PF_Rect* dst_r = nullptr) {
  return in_data->utils->copy(in_data->effect_ref, src, dst, src_r, dst_r);
}
