// The entry point's commands other than rendering, driven through the test host.
#include <gmock/gmock.h>

#include <climits>
#include <cstring>

#include "PluginFixture.h"
#include "ThreadCount.h"

using testhost::App;
using testhost::PluginLibrary;
using testhost::TestHost;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Values the plug-in must report at global set-up. The tests compare each one whole.
constexpr A_u_long kVersionWord = 0x81002;
constexpr PF_OutFlags kOutFlags = 0x06000040;
constexpr PF_OutFlags2 kOutFlags2 = 0x08001400;
// \r separates the two lines of the about text.
constexpr const char* kAboutText = "Tavelo, v1.0.2\rVideo Stylization with AI technology.";
constexpr const char* kSuiteMessage = "Not able to acquire AEFX Suite.";

// Below 16, the count equals hc; from 16 up it is hc - 2, for example 16 gives 14 and 32 gives 30.
// An hc of 0 gives 4.
TEST(WorkerThreadCount, FollowsHardwareConcurrency) {
  const struct {
    unsigned hc;
    int threads;
  } cases[] = {{0, 4}, {1, 1}, {2, 2}, {15, 15}, {16, 14}, {17, 15}, {32, 30}, {64, 62}};
  for (const auto& c : cases) EXPECT_EQ(workerThreadCount(c.hc), c.threads) << "hc " << c.hc;
}

using IgnoredSelectors = PluginInBothHosts;

TEST_P(IgnoredSelectors, ReturnZeroAndChangeNothing) {
  setUpEffect();
  // Filling out data with 0x5A makes any write to it visible in the byte comparison below.
  std::memset(&host.outData(), 0x5A, sizeof(PF_OutData));
  const PF_OutData before = host.outData();
  // The list also includes a negative selector and the int extremes, so out-of-range values get
  // the same treatment.
  const PF_Cmd ignored[] = {2, 5, 6, 7, 8, 9, 10, 12, 13, 15, 16, 17, 18, 19, 20, 21, 22, 25, 1000,
                            -1, INT_MIN, INT_MAX};
  for (PF_Cmd cmd : ignored) {
    EXPECT_EQ(host.command(cmd), PF_Err_NONE) << "selector " << cmd;
    EXPECT_EQ(std::memcmp(&before, &host.outData(), sizeof before), 0) << "selector " << cmd;
  }
  // An empty log shows that no selector called back into the host.
  EXPECT_THAT(host.log(), IsEmpty());
}
INSTANTIATE_FOR_BOTH_HOSTS(IgnoredSelectors);

TEST_F(PluginTest, AboutWritesTextInAfterEffects) {
  ASSERT_EQ(host.about(), PF_Err_NONE);
  EXPECT_STREQ(host.outData().return_msg, kAboutText);
  // A suitesHeld of zero means the acquire was matched by a release.
  EXPECT_THAT(host.log(), ElementsAre("AcquireSuite PF ANSI Suite 1", "sprintf (suite)",
                                      "ReleaseSuite PF ANSI Suite 1"));
  EXPECT_EQ(host.suitesHeld(), 0);
}

// In Premiere, about must leave return_msg as the host set it and make no callbacks.
TEST_F(PluginTest, AboutInPremiereLeavesMessageUntouched) {
  host.setApp(App::Premiere);
  std::strcpy(host.outData().return_msg, "host text");
  EXPECT_EQ(host.about(), PF_Err_NONE);
  EXPECT_STREQ(host.outData().return_msg, "host text");
  EXPECT_THAT(host.log(), IsEmpty());
}

// There are three ways the ANSI suite can be unavailable. Each must give
// PF_Err_BAD_CALLBACK_PARAM, keep return_msg and leave no suite held.
TEST_F(PluginTest, AboutWithoutAnsiSuiteFailsWith516) {
  const char* cases[] = {"no basic suite", "suite missing", "suite null"};
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(cases[c]);
    host.setBasicSuitePresent(c != 0);
    host.setSuiteMissing("PF ANSI Suite", c == 1);
    host.setSuiteNull("PF ANSI Suite", c == 2);
    std::strcpy(host.outData().return_msg, "host text");
    EXPECT_EQ(host.about(), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_STREQ(host.outData().return_msg, "host text");
    EXPECT_EQ(host.suitesHeld(), 0);
  }
}

TEST_F(PluginTest, GlobalSetupInAfterEffectsAssignsVersionAndFlags) {
  // Setting every bit first shows that the flags are assigned, not combined with what was there.
  host.outData().out_flags = -1;
  host.outData().out_flags2 = -1;
  ASSERT_EQ(host.globalSetup(), PF_Err_NONE);
  EXPECT_EQ(host.outData().my_version, kVersionWord);
  EXPECT_EQ(host.outData().out_flags, kOutFlags);
  EXPECT_EQ(host.outData().out_flags2, kOutFlags2);
  EXPECT_THAT(host.log(), IsEmpty());  // no suite, no pixel formats
}

TEST_F(PluginTest, GlobalSetupInPremiereRegistersThreeFormatsInOrder) {
  host.setApp(App::Premiere);
  ASSERT_EQ(host.globalSetup(), PF_Err_NONE);
  EXPECT_EQ(host.outData().my_version, kVersionWord);
  EXPECT_EQ(host.outData().out_flags, kOutFlags);
  EXPECT_EQ(host.outData().out_flags2, kOutFlags2);
  // The formats must be added in this order, after one clearing call.
  EXPECT_THAT(host.log(), ElementsAre("AcquireSuite PF Pixel Format Suite 1",
                                      "ClearSupportedPixelFormats",
                                      "AddSupportedPixelFormat 0x61726762",
                                      "AddSupportedPixelFormat 0x61726742",
                                      "AddSupportedPixelFormat 0x61724742",
                                      "ReleaseSuite PF Pixel Format Suite 1"));
}

TEST_F(PluginTest, GlobalSetupInPremiereIgnoresResultsOfFormatCalls) {
  host.setApp(App::Premiere);
  // Error 7 on every format call must not change the result or stop the remaining adds.
  host.failCall("ClearSupportedPixelFormats", testhost::kAnyKey, 7);
  host.failCall("AddSupportedPixelFormat", testhost::kAnyKey, 7);
  EXPECT_EQ(host.globalSetup(), PF_Err_NONE);
  EXPECT_EQ(host.log("AddSupportedPixelFormat").size(), 3u);
  EXPECT_EQ(host.suitesHeld(), 0);
}

// The host persists across both rounds, so out data and the log are reset each time. Version and
// flags are still set, the display-error flag is added, and the message goes through the utils
// sprintf.
TEST_F(PluginTest, GlobalSetupInPremiereWithoutPixelFormatSuiteFailsWith13) {
  for (bool null : {false, true}) {
    SCOPED_TRACE(null ? "suite null" : "suite missing");
    host.setApp(App::Premiere);
    host.setSuiteMissing("PF Pixel Format Suite", !null);
    host.setSuiteNull("PF Pixel Format Suite", null);
    host.outData() = PF_OutData{};
    host.clearLog();
    EXPECT_EQ(host.globalSetup(), A_Err_MISSING_SUITE);
    EXPECT_EQ(host.outData().out_flags, kOutFlags | PF_OutFlag_DISPLAY_ERROR_MESSAGE);
    EXPECT_EQ(host.outData().out_flags2, kOutFlags2);
    EXPECT_EQ(host.outData().my_version, kVersionWord);
    EXPECT_STREQ(host.outData().return_msg, kSuiteMessage);
    EXPECT_THAT(host.log("sprintf"), ElementsAre("sprintf (utils)"));
    EXPECT_THAT(host.supportedPixelFormats(), IsEmpty());
    EXPECT_EQ(host.suitesHeld(), 0);
  }
}

TEST_F(PluginTest, GlobalSetupInPremiereWithoutBasicSuiteFailsWith516) {
  host.setApp(App::Premiere);
  host.setBasicSuitePresent(false);
  EXPECT_EQ(host.globalSetup(), PF_Err_BAD_CALLBACK_PARAM);
  // The version word is written even though set-up fails.
  EXPECT_EQ(host.outData().my_version, kVersionWord);
}

// Set-down must be harmless before any set-up and when repeated, and set-up must work again
// afterwards.
TEST_F(PluginTest, GlobalSetdownWithoutEngineAndTwiceInARow) {
  EXPECT_EQ(host.globalSetdown(), PF_Err_NONE);
  ASSERT_EQ(host.globalSetup(), PF_Err_NONE);
  EXPECT_EQ(host.globalSetdown(), PF_Err_NONE);
  EXPECT_EQ(host.globalSetdown(), PF_Err_NONE);
  // Set up again after a set-down.
  host.outData() = PF_OutData{};
  EXPECT_EQ(host.globalSetup(), PF_Err_NONE);
  EXPECT_EQ(host.outData().my_version, kVersionWord);
}

TEST_F(PluginTest, MissingHostRecordsGiveAnErrorNotACrash) {
  // Calls the entry point directly, with a null in_data or out_data for each command, and finally
  // with null parameters for UPDATE_PARAMS_UI.
  PF_EffectMainFunc entry = plugin.entryPoint();
  PF_OutData out = {};
  for (PF_Cmd cmd : {PF_Cmd_ABOUT, PF_Cmd_GLOBAL_SETUP, PF_Cmd_PARAMS_SETUP, PF_Cmd_UPDATE_PARAMS_UI}) {
    EXPECT_EQ(entry(cmd, nullptr, &out, nullptr, nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(entry(cmd, &host.inData(), nullptr, nullptr, nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);
  }
  EXPECT_EQ(entry(PF_Cmd_UPDATE_PARAMS_UI, &host.inData(), &out, nullptr, nullptr, nullptr),
            PF_Err_BAD_CALLBACK_PARAM);
}

// Loads, drives and unloads the plug-in twice in one process; the sanitizer build reports any
// leak or use after unload.
TEST(PluginLifecycle, LoadsAndUnloadsTwice) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Each round loads the library anew, and it is released when lib leaves scope.
    PluginLibrary lib(TAVELO_PLUGIN_PATH);
    for (App app : {App::AfterEffects, App::Premiere}) {
      TestHost host(lib, app);
      EXPECT_EQ(host.globalSetup(), PF_Err_NONE);
      EXPECT_EQ(host.about(), PF_Err_NONE);
      EXPECT_EQ(host.paramsSetup(), PF_Err_NONE);
      // The style-mode popup is set before updateParamsUI so the UI update has a changed value to
      // handle.
      host.param(kStyleMode).u.pd.value = 2;
      EXPECT_EQ(host.updateParamsUI(), PF_Err_NONE);
      EXPECT_EQ(host.globalSetdown(), PF_Err_NONE);
      EXPECT_EQ(host.suitesHeld(), 0);
    }
  }
  // After both rounds, the library must no longer be loaded in the process.
  EXPECT_FALSE(PluginLibrary::isLoaded(TAVELO_PLUGIN_PATH));
}

}  // namespace
