// Suite acquisition helpers: AEGP_SuiteHandler (many suites, acquired on first use, released at
// the end of its scope) and ScopedSuite (one suite for one scope). Failures travel as thrown
// A_Err values.
#pragma once

#include <cstring>

#include "tavelo_host/EffectTypes.h"
#include "tavelo_host/Suites.h"

class AEGP_SuiteHandler {
 public:
  // Throws PF_Err_BAD_CALLBACK_PARAM when the host gave no basic suite.
  explicit AEGP_SuiteHandler(const SPBasicSuite* basic) : basic_(basic) {
    if (!basic_) throw A_Err(PF_Err_BAD_CALLBACK_PARAM);
  }
  AEGP_SuiteHandler(const AEGP_SuiteHandler&) = delete;
  AEGP_SuiteHandler& operator=(const AEGP_SuiteHandler&) = delete;
  ~AEGP_SuiteHandler() {
    while (count_ > 0) {
      const Held& h = held_[--count_];
      basic_->ReleaseSuite(h.name, h.version);
    }
  }

  // The suite, acquired on first use and kept; throws PF_Err_BAD_CALLBACK_PARAM when the host
  // cannot supply it.
  template <class Suite>
  const Suite* get() {
    const char* name = SuiteTraits<Suite>::name;
    const int32_t version = SuiteTraits<Suite>::version;
    for (int i = 0; i < count_; ++i) {
      if (held_[i].version == version && std::strcmp(held_[i].name, name) == 0)
        return static_cast<const Suite*>(held_[i].suite);
    }
    if (count_ == kMaxSuites) throw A_Err(PF_Err_BAD_CALLBACK_PARAM);
    const void* suite = nullptr;
    if (basic_->AcquireSuite(name, version, &suite) != kSPNoError) throw A_Err(PF_Err_BAD_CALLBACK_PARAM);
    if (!suite) {
      basic_->ReleaseSuite(name, version);
      throw A_Err(PF_Err_BAD_CALLBACK_PARAM);
    }
    held_[count_++] = Held{name, version, suite};
    return static_cast<const Suite*>(suite);
  }

 private:
  struct Held {
    const char* name;
    int32_t version;
    const void* suite;
  };
  static constexpr int kMaxSuites = 16;
  const SPBasicSuite* basic_;
  Held held_[kMaxSuites] = {};
  int count_ = 0;
};

enum class SuiteFailure {
  Throw,       // message, PF_OutFlag_DISPLAY_ERROR_MESSAGE and A_Err_MISSING_SUITE
  ReturnNull,  // get() gives nullptr; the caller reports
};

template <class Suite>
class ScopedSuite {
 public:
  // Throws PF_Err_BAD_CALLBACK_PARAM when the host gave no basic suite. With SuiteFailure::Throw,
  // a suite that cannot be acquired sets PF_OutFlag_DISPLAY_ERROR_MESSAGE, writes
  // "Not able to acquire AEFX Suite." into return_msg (when out_data is given) and throws
  // A_Err_MISSING_SUITE.
  ScopedSuite(const PF_InData* in_data, PF_OutData* out_data,
              SuiteFailure onFailure = SuiteFailure::Throw)
      : basic_(in_data->pica_basicP) {
    if (!basic_) throw A_Err(PF_Err_BAD_CALLBACK_PARAM);
    const void* suite = nullptr;
    if (basic_->AcquireSuite(SuiteTraits<Suite>::name, SuiteTraits<Suite>::version, &suite) ==
        kSPNoError) {
      if (suite) {
        suite_ = static_cast<const Suite*>(suite);
        return;
      }
      basic_->ReleaseSuite(SuiteTraits<Suite>::name, SuiteTraits<Suite>::version);
    }
    if (onFailure == SuiteFailure::ReturnNull) return;
    if (out_data) {
      out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
      if (in_data->utils && in_data->utils->ansi.sprintf)
        in_data->utils->ansi.sprintf(out_data->return_msg, "%s", "Not able to acquire AEFX Suite.");
    }
    throw A_Err(A_Err_MISSING_SUITE);
  }
  ScopedSuite(const ScopedSuite&) = delete;
  ScopedSuite& operator=(const ScopedSuite&) = delete;
  ~ScopedSuite() {
    if (suite_) basic_->ReleaseSuite(SuiteTraits<Suite>::name, SuiteTraits<Suite>::version);
  }

  const Suite* get() const { return suite_; }
  const Suite* operator->() const { return suite_; }

 private:
  const SPBasicSuite* basic_;
  const Suite* suite_ = nullptr;
};
