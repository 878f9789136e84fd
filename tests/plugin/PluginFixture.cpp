/*
 * Implements the fixture's helpers: a host-name label for parameterised suites, effect set-up
 * ending with a cleared log, and a scan of hidden parameter indices.
 */
#include "PluginFixture.h"

const char* appName(testhost::App app) {
  return app == testhost::App::Premiere ? "Premiere" : "AfterEffects";
}

void PluginTest::setUpEffect() {
  ASSERT_EQ(host.globalSetup(), PF_Err_NONE);
  ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
  host.clearLog();
}

std::vector<int> PluginTest::hiddenParams() const {
  std::vector<int> hidden;
  for (int i = 0; i < testhost::kMaxParams; ++i)
    if (host.hidden(i)) hidden.push_back(i);
  return hidden;
}
