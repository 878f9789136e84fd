/*
 * Sets p0 and p1 to zero, then for types 2, 3 and 6 takes each from the array's first two entries
 * when present, or else from a per-type default.
 */
#include "layer/activation.h"

namespace ncnn {

void activation_params_of(int activation_type, const Mat& params, float* p0, float* p1)
{
    const int n = params.empty() ? 0 : params.w;
    const float* v = params;
    *p0 = 0.f;
    *p1 = 0.f;
    if (activation_type == 2)
        *p0 = n > 0 ? v[0] : 0.f;
    if (activation_type == 3)
    {
        *p0 = n > 0 ? v[0] : -3.402823466e+38f;
        *p1 = n > 1 ? v[1] : 3.402823466e+38f;
    }
    if (activation_type == 6)
    {
        *p0 = n > 0 ? v[0] : 0.2f;
        *p1 = n > 1 ? v[1] : 0.5f;
    }
}

} // namespace ncnn
