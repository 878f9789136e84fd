#ifndef NCNN_TESTING_COUNTERS_H
#define NCNN_TESTING_COUNTERS_H

// Internal hooks behind testing.h.

namespace ncnn {

// called once per submit_and_wait
void count_submit();

} // namespace ncnn

#endif // NCNN_TESTING_COUNTERS_H
