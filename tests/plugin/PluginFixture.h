// Loads the built plug-in and puts a test host in front of it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PluginLibrary.h"
#include "TestHost.h"

// Parameter indices of the effect, in the host's order.
enum : int {
  kInput = 0,
  kStyleMode = 1,
  kCartoonStrength = 2,
  kStyleImage = 3,
  kShowOverlay = 4,
  kStyleScale = 5,
  kStyleLight = 6,
  kContrast = 7,
  kLuma = 8,
  kChroma = 9,
};

const char* appName(testhost::App app);

class PluginTest : public ::testing::Test {
 protected:
  PluginTest() : plugin(TAVELO_PLUGIN_PATH), host(plugin) {}

  // Global set-up and parameter set-up, then a clean log.
  void setUpEffect();
  // The parameter indices that the host currently hides, ascending.
  std::vector<int> hiddenParams() const;

  testhost::PluginLibrary plugin;
  testhost::TestHost host;
};

// The same tests in both hosts.
class PluginInBothHosts : public PluginTest, public ::testing::WithParamInterface<testhost::App> {
 protected:
  PluginInBothHosts() { host.setApp(GetParam()); }
};

#define INSTANTIATE_FOR_BOTH_HOSTS(Suite)                                                  \
  INSTANTIATE_TEST_SUITE_P(Hosts, Suite,                                                   \
                           ::testing::Values(testhost::App::AfterEffects, testhost::App::Premiere), \
                           [](const auto& info) { return std::string(appName(info.param)); })
