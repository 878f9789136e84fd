// Wall time and CPU time of the whole process (every thread, the Vulkan
// driver's workers included), and the machine's load average.
#pragma once

#include <string>

struct ProcessTimes {
  double wall = 0;  // seconds, monotonic
  double cpu = 0;   // CPU-seconds of the process

  static ProcessTimes now();
  ProcessTimes operator-(const ProcessTimes& earlier) const;
  ProcessTimes& operator+=(const ProcessTimes& other);
};

// The 1, 5 and 15 minute load averages as /proc/loadavg gives them, or "n/a".
std::string loadAverage();
