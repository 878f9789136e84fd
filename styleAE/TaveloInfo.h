// The effect's identity, version and option flags: one description read by global set-up and by
// the property-list generator, so the two always agree.
#pragma once

#include "tavelo_host/EffectTypes.h"

namespace tavelo {

constexpr const char* kEffectName = "Tavelo";
constexpr const char* kCategory = "Quorend";
constexpr const char* kMatchName = "Quorend Tavelo";
constexpr const char* kEntryPointName = "EffectMain";
constexpr const char* kDescription = "Video Stylization with AI technology.";

constexpr A_u_long kMajorVersion = 1;
constexpr A_u_long kMinorVersion = 0;
constexpr A_u_long kFixVersion = 2;
constexpr A_u_long kStage = PF_Stage_DEVELOP;
constexpr A_u_long kBuildMacOS = 2;
constexpr A_u_long kBuildWindows = 4;

constexpr A_u_long versionWord(A_u_long build) {
  return PF_VersionWord(kMajorVersion, kMinorVersion, kFixVersion, kStage, build);
}

#ifdef _WIN32
constexpr A_u_long kVersionWord = versionWord(kBuildWindows);
#else
constexpr A_u_long kVersionWord = versionWord(kBuildMacOS);
#endif

constexpr PF_OutFlags kGlobalOutFlags =
    PF_OutFlag_USE_OUTPUT_EXTENT | PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_SEND_UPDATE_PARAMS_UI;
constexpr PF_OutFlags2 kGlobalOutFlags2 = PF_OutFlag2_SUPPORTS_SMART_RENDER |
                                          PF_OutFlag2_FLOAT_COLOR_AWARE |
                                          PF_OutFlag2_SUPPORTS_THREADED_RENDERING;

}  // namespace tavelo
