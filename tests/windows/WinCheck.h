// Minimal test cases and checks for the cross-built Windows test programs, which
// run under wine (GoogleTest is not built for this target).
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace wincheck {

// A registered case: the name matched against command-line arguments and the function runAll
// calls.
struct Case {
  const char* name;
  void (*run)();
};

// A function-local static is built on first use, so Register objects in any translation unit can
// add to it before main, whatever the order of static initialisation.
inline std::vector<Case>& cases() {
  static std::vector<Case> all;
  return all;
}

// Failed checks across all cases; runAll compares it before and after each case to print OK or
// FAIL.
inline int& failures() {
  static int count = 0;
  return count;
}

// WIN_CASE defines one of these at namespace scope, so each case is added before main, in
// definition order within a file.
struct Register {
  Register(const char* name, void (*run)()) { cases().push_back({name, run}); }
};

// A failed check does not stop the case; the result is returned so callers can write if
// (!CHECK(...)) return.
inline bool check(bool ok, const std::string& what, const char* file, int line) {
  if (!ok) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what.c_str());
    ++failures();
  }
  return ok;
}

// Both values must be printable with <<; a failure reads, e.g., "n == 3 (2 vs 3)".
template <class A, class B>
bool checkEqual(const A& a, const B& b, const char* as, const char* bs, const char* file, int line) {
  if (a == b) return true;
  std::ostringstream what;
  what << as << " == " << bs << " (" << a << " vs " << b << ")";
  return check(false, what.str(), file, line);
}

// Runs every case (or those whose name is given) and returns the process status.
inline int runAll(int argc, char** argv) {
  int run = 0;
  for (const Case& c : cases()) {
    // With no arguments every case runs; otherwise a case runs if any argument equals its name.
    bool wanted = argc < 2;
    for (int i = 1; i < argc; ++i) wanted = wanted || std::string(argv[i]) == c.name;
    if (!wanted) continue;
    const int before = failures();
    std::printf("[ RUN  ] %s\n", c.name);
    std::fflush(stdout);
    c.run();
    std::printf("[ %s ] %s\n", failures() == before ? " OK " : "FAIL", c.name);
    std::fflush(stdout);
    ++run;
  }
  std::printf("%d case(s), %d failed check(s)\n", run, failures());
  // Running no case also fails, so a misspelt case name does not pass silently.
  return failures() == 0 && run > 0 ? 0 : 1;
}

}  // namespace wincheck

// Declares the function, registers it, then reopens its definition so the braces after the macro
// become the body.
#define WIN_CASE(name)                                              \
  static void name();                                               \
  static const wincheck::Register name##_registered(#name, &name);  \
  static void name()

#define CHECK(cond) wincheck::check(static_cast<bool>(cond), #cond, __FILE__, __LINE__)
#define CHECK_EQ(a, b) wincheck::checkEqual((a), (b), #a, #b, __FILE__, __LINE__)
