/*
 * Pairs each successful host checkout with exactly one checkin. out_ marks which records are held,
 * so checkinAll skips the others and a second call does nothing.
 */
#include "ParamCheckout.h"

PF_Err ParamCheckout::checkout(PF_ParamIndex index) {
  const PF_Err err = in_data_->inter.checkout_param(in_data_->effect_ref, index, in_data_->current_time,
                                                    in_data_->time_step, in_data_->time_scale, &records_[index]);
  out_[index] = err == PF_Err_NONE;
  return err;
}

PF_Err ParamCheckout::checkinAll() {
  PF_Err first = PF_Err_NONE;
  for (int i = 0; i < PARAM_COUNT; ++i) {
    if (!out_[i]) continue;
    // The flag is cleared before the call, so a failed checkin is never retried.
    out_[i] = false;
    const PF_Err err = in_data_->inter.checkin_param(in_data_->effect_ref, &records_[i]);
    if (first == PF_Err_NONE) first = err;
  }
  return first;
}
