// The basic suite, which hands out suites by name and version, and the suites the effect uses.
// SuiteTraits<S> gives each suite's name and version.
#pragma once

#include "tavelo_host/EffectTypes.h"

// Status code of the basic suite; kSPNoError means success.
typedef int32_t SPErr;
enum : SPErr { kSPNoError = 0, kSPSuiteNotFoundError = 0x53214e46 };

struct SPBasicSuite {
  SPErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);
  SPErr (*ReleaseSuite)(const char* name, int32_t version);
};

// Declared only: using a suite that has no specialization below fails to compile.
template <class Suite>
struct SuiteTraits;

// Defines SuiteTraits<Suite> with the name and version passed to AcquireSuite and ReleaseSuite.
#define TAVELO_SUITE_TRAITS(Suite, suiteName, suiteVersion) \
  template <>                                               \
  struct SuiteTraits<Suite> {                               \
    static constexpr const char* name = suiteName;          \
    static constexpr int32_t version = suiteVersion;        \
  }

// "PF ANSI Suite" 1
struct PF_ANSICallbacksSuite1 {
  int (*sprintf)(A_char* buffer, const A_char* format, ...);
};
// The name string and version number together pick the suite; a different version is a different
// request.
TAVELO_SUITE_TRAITS(PF_ANSICallbacksSuite1, "PF ANSI Suite", 1);

// "PF Pixel Format Suite" 1 (Premiere Pro)
struct PF_PixelFormatSuite1 {
  PF_Err (*ClearSupportedPixelFormats)(PF_ProgPtr effect_ref);
  PF_Err (*AddSupportedPixelFormat)(PF_ProgPtr effect_ref, PrPixelFormat format);
  PF_Err (*GetPixelFormat)(PF_EffectWorld* world, PrPixelFormat* format);
};
TAVELO_SUITE_TRAITS(PF_PixelFormatSuite1, "PF Pixel Format Suite", 1);

// "PF World Suite" 2 (After Effects)
struct PF_WorldSuite2 {
  PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* world, PF_PixelFormat* format);
};
TAVELO_SUITE_TRAITS(PF_WorldSuite2, "PF World Suite", 2);

// "PF Param Utils Suite" 3
struct PF_ParamUtilsSuite3 {
  PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, PF_ParamIndex param_index,
                             const PF_ParamDef* def);
};
TAVELO_SUITE_TRAITS(PF_ParamUtilsSuite3, "PF Param Utils Suite", 3);

// Incomplete types, so the handles can only be passed around, never dereferenced.
struct AEGP_EffectRefOpaque;
struct AEGP_StreamRefOpaque;
typedef AEGP_EffectRefOpaque* AEGP_EffectRefH;
typedef AEGP_StreamRefOpaque* AEGP_StreamRefH;
typedef A_long AEGP_DynStreamFlags;
// Flag passed to AEGP_SetDynamicStreamFlag together with its set argument.
enum : AEGP_DynStreamFlags { AEGP_DynStreamFlag_HIDDEN = 2 };

// "AEGP PF Interface Suite" 1
struct AEGP_PFInterfaceSuite1 {
  A_Err (*AEGP_GetNewEffectForEffect)(AEGP_PluginID plugin_id, PF_ProgPtr effect_ref,
                                      AEGP_EffectRefH* effectH);
};
TAVELO_SUITE_TRAITS(AEGP_PFInterfaceSuite1, "AEGP PF Interface Suite", 1);

// "AEGP Stream Suite" 7
struct AEGP_StreamSuite7 {
  // Gives a stream handle for one parameter of the effect handle from AEGP_GetNewEffectForEffect.
  A_Err (*AEGP_GetNewEffectStreamByIndex)(AEGP_PluginID plugin_id, AEGP_EffectRefH effectH,
                                          PF_ParamIndex param_index, AEGP_StreamRefH* streamH);
  // Disposes a stream handle obtained from AEGP_GetNewEffectStreamByIndex.
  A_Err (*AEGP_DisposeStream)(AEGP_StreamRefH streamH);
};
TAVELO_SUITE_TRAITS(AEGP_StreamSuite7, "AEGP Stream Suite", 7);

// "AEGP Dynamic Stream Suite" 2
struct AEGP_DynamicStreamSuite2 {
  A_Err (*AEGP_SetDynamicStreamFlag)(AEGP_StreamRefH streamH, AEGP_DynStreamFlags flag,
                                     A_Boolean undoable, A_Boolean set);
};
TAVELO_SUITE_TRAITS(AEGP_DynamicStreamSuite2, "AEGP Dynamic Stream Suite", 2);

// "AEGP Effect Suite" 2
struct AEGP_EffectSuite2 {
  // Disposes an effect handle obtained from AEGP_GetNewEffectForEffect.
  A_Err (*AEGP_DisposeEffect)(AEGP_EffectRefH effectH);
};
TAVELO_SUITE_TRAITS(AEGP_EffectSuite2, "AEGP Effect Suite", 2);

#undef TAVELO_SUITE_TRAITS
