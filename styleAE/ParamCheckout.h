// Parameters checked out from the host for one render; every one checked out is checked in,
// also when the render ends by an exception.
#pragma once

#include "AeParams.h"
#include "tavelo_host/EffectTypes.h"

class ParamCheckout {
 public:
  explicit ParamCheckout(PF_InData* in_data) : in_data_(in_data) {}
  ParamCheckout(const ParamCheckout&) = delete;
  ParamCheckout& operator=(const ParamCheckout&) = delete;
  ~ParamCheckout() { checkinAll(); }

  // Checks out parameter `index` at the current time into its record.
  PF_Err checkout(PF_ParamIndex index);
  // Checks in every parameter still out, in ascending order; the first error, else 0.
  PF_Err checkinAll();

  PF_ParamDef& record(PF_ParamIndex index) { return records_[index]; }

 private:
  PF_InData* in_data_;
  PF_ParamDef records_[PARAM_COUNT] = {};
  bool out_[PARAM_COUNT] = {};
};
