// The plug-in property list, described once for both platforms' forms.
#pragma once

#include <array>
#include <cstdint>

#include "TaveloInfo.h"

namespace tavelo {

enum class PiplPlatform { Windows, MacOS };

enum class PiplValue {
  Code,      // a four-character code
  PString,   // counted string, zero-padded to whole words within its length
  CString,   // zero-terminated string, zero-padded to whole words within its length
  Int16,     // one int16
  Int16Pair, // two int16
  Int32,     // one int32
};

struct PiplProperty {
  const char* key;  // four characters
  PiplValue kind;
  const char* text;  // Code, PString, CString
  int32_t first;     // Int16, Int16Pair, Int32
  int32_t second;    // Int16Pair
};

constexpr const char* kPiplVendor = "8BIM";

constexpr std::array<PiplProperty, 12> piplProperties(PiplPlatform platform) {
  const bool win = platform == PiplPlatform::Windows;
  return {{
      {"kind", PiplValue::Code, "eFKT", 0, 0},
      {"name", PiplValue::PString, kEffectName, 0, 0},
      {"catg", PiplValue::PString, kCategory, 0, 0},
      {win ? "8664" : "mi64", PiplValue::CString, kEntryPointName, 0, 0},
      {"ePVR", PiplValue::Int16Pair, nullptr, 2, 0},
      {"eSVR", PiplValue::Int16Pair, nullptr, 13, 27},
      {"eVER", PiplValue::Int32, nullptr,
       int32_t(versionWord(win ? kBuildWindows : kBuildMacOS)), 0},
      {"eINF", PiplValue::Int16, nullptr, 0, 0},
      {"eGLO", PiplValue::Int32, nullptr, kGlobalOutFlags, 0},
      {"eGL2", PiplValue::Int32, nullptr, kGlobalOutFlags2, 0},
      {"eMNA", PiplValue::PString, kMatchName, 0, 0},
      {"aeFL", PiplValue::Int32, nullptr, 8, 0},
  }};
}

}  // namespace tavelo
