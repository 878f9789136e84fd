/*
 * Reads the monotonic and process-CPU clocks into a ProcessTimes pair that subtracts and
 * accumulates field by field, and reads the load averages from /proc/loadavg.
 */
#include "ProcessClock.h"

#include <time.h>

#include <cstdio>

namespace {

double secondsOf(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  // Whole seconds plus nanoseconds scaled by 1e-9, as one double.
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace

ProcessTimes ProcessTimes::now() {
  ProcessTimes t;
  t.wall = secondsOf(CLOCK_MONOTONIC);
  t.cpu = secondsOf(CLOCK_PROCESS_CPUTIME_ID);
  return t;
}

ProcessTimes ProcessTimes::operator-(const ProcessTimes& earlier) const {
  ProcessTimes d;
  d.wall = wall - earlier.wall;
  d.cpu = cpu - earlier.cpu;
  return d;
}

ProcessTimes& ProcessTimes::operator+=(const ProcessTimes& other) {
  wall += other.wall;
  cpu += other.cpu;
  return *this;
}

std::string loadAverage() {
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  if (!f) return "n/a";
  double a = 0, b = 0, c = 0;
  const int read = std::fscanf(f, "%lf %lf %lf", &a, &b, &c);
  std::fclose(f);
  // Anything short of three parsed numbers reports "n/a".
  if (read != 3) return "n/a";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", a, b, c);
  return text;
}
