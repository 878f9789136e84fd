// Parameter set-up and the parameter-UI update, driven through the test host.
#include <gmock/gmock.h>

#include <cstring>

#include "PluginFixture.h"

using testhost::AddedParam;
using testhost::App;
using testhost::kAnyKey;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

uint32_t bitsOf(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

constexpr PF_OutFlags kRefreshFlags = PF_OutFlag_REFRESH_UI | PF_OutFlag_FORCE_RERENDER;

TEST_F(PluginTest, ParamsSetupAddsNineParametersInOrder) {
  // The count is set to a value setup would not produce, so the check below shows that setup wrote
  // it.
  host.outData().num_params = 77;
  ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
  // The count is one more than the nine parameters added, because the ids below start at 1.
  EXPECT_EQ(host.outData().num_params, 10);

  // These are the expected names and types in the order they are added; position i in the table
  // must carry id i + 1.
  const struct {
    const char* name;
    PF_ParamType type;
  } expected[] = {{"Style Mode", PF_Param_POPUP},         {"Cartoon Strength", PF_Param_FLOAT_SLIDER},
                  {"Style Image", PF_Param_LAYER},        {"Show Overlay", PF_Param_CHECKBOX},
                  {"Style Scale", PF_Param_FLOAT_SLIDER}, {"Style Light", PF_Param_FLOAT_SLIDER},
                  {"Contrast", PF_Param_FLOAT_SLIDER},    {"Luma Blend", PF_Param_FLOAT_SLIDER},
                  {"Chroma Blend", PF_Param_FLOAT_SLIDER}};
  const std::vector<AddedParam>& added = host.addedParams();
  ASSERT_EQ(added.size(), 9u);
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(expected[i].name);
    // Each add passes index -1 and a unique id equal to its one-based position. Flags and ui_flags
    // start cleared, so any hiding comes later from the parameter-UI update.
    EXPECT_EQ(added[i].index, -1);
    EXPECT_EQ(added[i].def.uu.id, i + 1);
    EXPECT_STREQ(added[i].def.name, expected[i].name);
    EXPECT_EQ(added[i].def.param_type, expected[i].type);
    EXPECT_EQ(added[i].def.flags, 0);
    EXPECT_EQ(added[i].def.ui_flags, 0);
  }
  // Every name goes through the host's strcpy.
  EXPECT_EQ(host.log("strcpy").size(), 9u);

  // The popup starts and defaults at choice 1, which is Cartoon, out of two choices. The choice
  // string separates entries with '|', and the test pins the space before it.
  const PF_PopupDef& popup = added[0].def.u.pd;
  EXPECT_EQ(popup.value, 1);
  EXPECT_EQ(popup.dephault, 1);
  EXPECT_EQ(popup.num_choices, 2);
  EXPECT_EQ(added[0].popupChoices, "Cartoon |Style Transfer");

  EXPECT_EQ(added[2].def.u.ld.dephault, PF_LayerDefault_NONE);

  // The overlay checkbox starts and defaults to unchecked.
  const PF_CheckBoxDef& box = added[3].def.u.bd;
  EXPECT_EQ(box.value, 0);
  EXPECT_EQ(box.dephault, 0);
  EXPECT_EQ(added[3].checkboxLabel, "Style Image Overlay");
  // The label stays valid after the call.
  EXPECT_STREQ(added[3].checkboxLabelPtr, "Style Image Overlay");
}

TEST_F(PluginTest, SlidersAreDefinedFromTheirRanges) {
  ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
  const struct {
    int index;
    float dephault;
  } sliders[] = {{kCartoonStrength, 50}, {kStyleScale, 0}, {kStyleLight, 50},
                 {kContrast, 0},         {kLuma, 0},       {kChroma, 0}};
  for (const auto& s : sliders) {
    SCOPED_TRACE(s.index);
    // The expected record is zero-initialised and then filled field by field. This lets the memcmp
    // below also compare every unlisted field and padding byte against zero.
    PF_FloatSliderDef expected = {};
    expected.valid_min = 0;
    expected.valid_max = 100;
    expected.slider_min = 0;
    expected.slider_max = 100;
    expected.value = s.dephault;
    expected.dephault = s.dephault;
    expected.precision = 1;
    expected.curve_tolerance = 0.05f;
    // The indices in the table count from 0, while addedParams starts at the first added
    // parameter, hence the -1.
    const PF_FloatSliderDef& fs = host.addedParams()[s.index - 1].def.u.fs_d;
    EXPECT_EQ(fs.valid_min, expected.valid_min);
    EXPECT_EQ(fs.valid_max, expected.valid_max);
    EXPECT_EQ(fs.slider_min, expected.slider_min);
    EXPECT_EQ(fs.slider_max, expected.slider_max);
    EXPECT_EQ(fs.value, expected.value);
    EXPECT_EQ(fs.dephault, expected.dephault);
    EXPECT_EQ(fs.precision, 1);
    EXPECT_EQ(fs.display_flags, 0);
    EXPECT_EQ(fs.fs_flags, 0u);
    // This compares the stored bit pattern rather than the float value, so the tolerance must be
    // exactly the float the setup wrote.
    EXPECT_EQ(bitsOf(fs.curve_tolerance), 0x3D4CCCCDu);
    // No stray bytes from an earlier parameter: the record was cleared.
    EXPECT_EQ(std::memcmp(&fs, &expected, sizeof fs), 0);
  }
}

TEST_F(PluginTest, FailingLayerAddStopsSetup) {
  host.outData().num_params = 77;
  // The third add, the Style Image layer, fails with error 33. Setup must return 33 unchanged and
  // attempt no later add. It must also leave num_params at 77, so the count is written only after
  // the layer is added.
  host.failCall("add_param", 3, 33);
  EXPECT_EQ(host.paramsSetup(), 33);
  EXPECT_THAT(host.log("add_param"), ElementsAre("add_param 1", "add_param 2", "add_param 3"));
  EXPECT_EQ(host.outData().num_params, 77);
}

TEST_F(PluginTest, FailingOtherAddsAreIgnored) {
  // A failure of any add other than the layer's is ignored. Setup still succeeds, the host still
  // records all nine calls, and num_params becomes 10.
  for (int ordinal : {1, 2, 4, 5, 6, 7, 8, 9}) {
    SCOPED_TRACE(ordinal);
    // Faults are cleared and the sentinel count is reset each round, so exactly one add fails per
    // round.
    host.clearFaults();
    host.failCall("add_param", ordinal, 33);
    host.outData().num_params = 77;
    EXPECT_EQ(host.paramsSetup(), PF_Err_NONE);
    EXPECT_EQ(host.addedParams().size(), 9u);
    EXPECT_EQ(host.outData().num_params, 10);
  }
}

// ---- Parameter-UI update ----

using UpdateParamsUI = PluginInBothHosts;

TEST_P(UpdateParamsUI, DefaultsShowCartoonParameters) {
  // The default state is Cartoon mode, an empty style layer (width 0), an unchecked overlay and
  // Style Light at 50.
  setUpEffect();
  EXPECT_EQ(host.param(kStyleMode).u.pd.value, 1);
  EXPECT_EQ(host.param(kStyleImage).u.ld.width, 0);
  EXPECT_EQ(host.param(kShowOverlay).u.bd.value, 0);
  EXPECT_EQ(host.param(kStyleLight).u.fs_d.value, 50);
  ASSERT_EQ(host.updateParamsUI(), PF_Err_NONE);
  EXPECT_THAT(hiddenParams(), ElementsAre(kStyleImage, kShowOverlay, kStyleLight));
  EXPECT_EQ(host.outData().out_flags & kRefreshFlags, kRefreshFlags);
  // After a successful update, every acquired suite and every AEGP reference has been given back.
  EXPECT_EQ(host.suitesHeld(), 0);
  EXPECT_EQ(host.aegpRefsHeld(), 0);
}

TEST_P(UpdateParamsUI, StyleTransferHidesOnlyCartoonStrength) {
  setUpEffect();
  ASSERT_EQ(host.updateParamsUI(), PF_Err_NONE);
  for (A_long mode : {2, 0, 7, -1}) {  // every value but 1 is Style Transfer
    SCOPED_TRACE(mode);
    host.param(kStyleMode).u.pd.value = mode;
    ASSERT_EQ(host.updateParamsUI(), PF_Err_NONE);
    EXPECT_THAT(hiddenParams(), ElementsAre(kCartoonStrength));
  }
  // Switching back to Cartoon restores Cartoon's hidden set. This shows the hidden state is
  // recomputed on each call rather than accumulated.
  host.param(kStyleMode).u.pd.value = 1;
  ASSERT_EQ(host.updateParamsUI(), PF_Err_NONE);
  EXPECT_THAT(hiddenParams(), ElementsAre(kStyleImage, kShowOverlay, kStyleLight));
}

TEST_P(UpdateParamsUI, KeepsOtherOutFlags) {
  setUpEffect();
  // A bit already set in out_flags must survive, so the update ORs its refresh flags in rather
  // than assigning them.
  host.outData().out_flags = 0x1;
  ASSERT_EQ(host.updateParamsUI(), PF_Err_NONE);
  EXPECT_EQ(host.outData().out_flags, 0x1 | kRefreshFlags);
}

TEST_P(UpdateParamsUI, MissingBasicSuiteFailsWith516WithoutRefresh) {
  setUpEffect();
  // Without the basic suite nothing can be acquired. The update must return before any host call,
  // hide nothing and set no refresh flags.
  host.setBasicSuitePresent(false);
  host.outData().out_flags = 0;
  EXPECT_EQ(host.updateParamsUI(), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(host.outData().out_flags, 0);
  EXPECT_THAT(hiddenParams(), IsEmpty());
  EXPECT_THAT(host.log(), IsEmpty());
}
// Every UpdateParamsUI test runs once for each host app, so the hiding rules must hold whichever
// mechanism that host uses.
INSTANTIATE_FOR_BOTH_HOSTS(UpdateParamsUI);

TEST_F(PluginTest, PremiereUpdatesFourParametersInOrderOnCopies) {
  host.setApp(App::Premiere);
  setUpEffect();
  // Bit 0x1 is set on every parameter beforehand. The updates must carry it through, so each
  // update starts from the parameter's current record and only adds or clears PF_PUI_INVISIBLE.
  for (int i = 0; i < 10; ++i) host.param(i).ui_flags = 0x1;  // a bit the update must keep
  ASSERT_EQ(host.updateParamsUI(), PF_Err_NONE);
  EXPECT_THAT(host.log(), ElementsAre("AcquireSuite PF Param Utils Suite 3", "PF_UpdateParamUI 2",
                                      "PF_UpdateParamUI 3", "PF_UpdateParamUI 6",
                                      "PF_UpdateParamUI 4", "ReleaseSuite PF Param Utils Suite 3"));
  const std::vector<PF_ParamDef> updated = host.updatedParams();
  ASSERT_EQ(updated.size(), 4u);
  EXPECT_EQ(updated[0].ui_flags, 0x1);
  // In Cartoon mode the first update, for Cartoon Strength, leaves the parameter visible, and the
  // other three add PF_PUI_INVISIBLE.
  for (int k = 1; k < 4; ++k) EXPECT_EQ(updated[k].ui_flags, 0x1 | PF_PUI_INVISIBLE);
  // Each update carries the whole record of its parameter.
  EXPECT_STREQ(updated[0].name, "Cartoon Strength");
  EXPECT_EQ(updated[0].u.fs_d.dephault, 50);
  EXPECT_STREQ(updated[1].name, "Style Image");
}

TEST_F(PluginTest, PremiereStopsAtFirstFailingUpdate) {
  host.setApp(App::Premiere);
  setUpEffect();
  // The update for parameter 3, Style Image, fails with 21. The error is returned and parameters 6
  // and 4 are never updated. Refresh flags are still set and the suite is still released.
  host.failCall("PF_UpdateParamUI", kStyleImage, 21);
  EXPECT_EQ(host.updateParamsUI(), 21);
  EXPECT_THAT(host.log("PF_UpdateParamUI"), ElementsAre("PF_UpdateParamUI 2", "PF_UpdateParamUI 3"));
  EXPECT_FALSE(host.hidden(kStyleLight));
  EXPECT_FALSE(host.hidden(kShowOverlay));
  EXPECT_EQ(host.outData().out_flags & kRefreshFlags, kRefreshFlags);
  EXPECT_EQ(host.suitesHeld(), 0);
}

TEST_F(PluginTest, PremiereWithoutParamUtilsSuiteFailsWith516WithoutRefresh) {
  host.setApp(App::Premiere);
  setUpEffect();
  // Without the Param Utils suite, no parameter is updated, no refresh flags are set and nothing
  // stays acquired.
  host.setSuiteMissing("PF Param Utils Suite");
  host.outData().out_flags = 0;
  EXPECT_EQ(host.updateParamsUI(), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(host.outData().out_flags, 0);
  EXPECT_THAT(host.log("PF_UpdateParamUI"), IsEmpty());
  EXPECT_EQ(host.suitesHeld(), 0);
}

TEST_F(PluginTest, AfterEffectsMissingSuiteEndsTheUpdateAtItsStep) {
  // Each suite is acquired at the step that first needs it: the steps before a missing suite are
  // done, every reference obtained is disposed, and the update ends with 516 without refresh
  // flags. Without the Effect suite nothing can dispose the effect reference.
  const std::vector<std::string> getEffect = {"AcquireSuite AEGP PF Interface Suite 1", "AEGP_GetNewEffectForEffect"};
  // The four streams are fetched in the same order the Premiere path updates parameters: 2, 3, 6,
  // then 4.
  const std::vector<std::string> getStreams = {
      "AcquireSuite AEGP Stream Suite 7", "AEGP_GetNewEffectStreamByIndex 2", "AEGP_GetNewEffectStreamByIndex 3",
      "AEGP_GetNewEffectStreamByIndex 6", "AEGP_GetNewEffectStreamByIndex 4"};
  // In the default Cartoon mode, Cartoon Strength's stream is cleared (set=0) and the three Style
  // Transfer streams are set.
  const std::vector<std::string> setFlags = {"AcquireSuite AEGP Dynamic Stream Suite 2",
                                             "AEGP_SetDynamicStreamFlag 2 flag=2 undoable=0 set=0",
                                             "AEGP_SetDynamicStreamFlag 3 flag=2 undoable=0 set=1",
                                             "AEGP_SetDynamicStreamFlag 6 flag=2 undoable=0 set=1",
                                             "AEGP_SetDynamicStreamFlag 4 flag=2 undoable=0 set=1"};
  const std::vector<std::string> disposeEffect = {"AcquireSuite AEGP Effect Suite 2", "AEGP_DisposeEffect"};
  const std::vector<std::string> disposeStreams = {"AEGP_DisposeStream 2", "AEGP_DisposeStream 3",
                                                   "AEGP_DisposeStream 6", "AEGP_DisposeStream 4"};
  // join concatenates groups of expected calls in order, so each case below can be built from the
  // steps reached before its missing suite.
  auto join = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  // Each case gives the missing suite, the calls made up to that point, what stays hidden, and how
  // many AEGP references are left. Only in the last case have the flags already been set, which
  // leaves three parameters hidden and the effect reference held.
  const struct {
    const char* suite;
    std::vector<std::string> calls;  // the host calls made, releases of suites left out
    std::vector<int> hidden;
    int referencesKept;
  } cases[] = {
      {"AEGP PF Interface Suite", {"AcquireSuite AEGP PF Interface Suite 1"}, {}, 0},
      {"AEGP Stream Suite", join({getEffect, {"AcquireSuite AEGP Stream Suite 7"}, disposeEffect}), {}, 0},
      {"AEGP Dynamic Stream Suite",
       join({getEffect, getStreams, {"AcquireSuite AEGP Dynamic Stream Suite 2"}, disposeEffect, disposeStreams}),
       {},
       0},
      {"AEGP Effect Suite",
       join({getEffect, getStreams, setFlags, {"AcquireSuite AEGP Effect Suite 2"}, disposeStreams}),
       {kStyleImage, kShowOverlay, kStyleLight},
       1},
  };
  // The effect is set up once, and each case clears only the log and out_flags before the update.
  setUpEffect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suite);
    host.setSuiteMissing(c.suite);
    host.clearLog();
    host.outData().out_flags = 0;
    EXPECT_EQ(host.updateParamsUI(), PF_Err_BAD_CALLBACK_PARAM);
    std::vector<std::string> calls;
    // Suite releases are left out of the comparison; the suitesHeld check below covers them by
    // requiring that nothing stays acquired.
    for (const std::string& line : host.log())
      if (line.rfind("ReleaseSuite ", 0) != 0) calls.push_back(line);
    EXPECT_THAT(calls, ::testing::ElementsAreArray(c.calls));
    EXPECT_EQ(host.outData().out_flags, 0);
    EXPECT_EQ(hiddenParams(), c.hidden);
    EXPECT_EQ(host.aegpRefsHeld(), c.referencesKept);
    EXPECT_EQ(host.suitesHeld(), 0);
    // The suite is restored so the next case lacks only its own suite.
    host.setSuiteMissing(c.suite, false);
  }
}

TEST_F(PluginTest, AfterEffectsSetsHiddenFlagsOnStreamsAndDisposesThem) {
  setUpEffect();
  // This snapshots the host's ten parameter records. The mode change is applied to both the host
  // and the snapshot, so the memcmp at the end shows the update never wrote into them.
  std::vector<PF_ParamDef> before(host.paramArray()[0], host.paramArray()[0] + 10);
  host.param(kStyleMode).u.pd.value = 2;
  before[kStyleMode].u.pd.value = 2;
  // In Style Transfer mode the flags flip compared with Cartoon: only Cartoon Strength's stream is
  // set.
  ASSERT_EQ(host.updateParamsUI(), PF_Err_NONE);
  EXPECT_THAT(host.log("AEGP"),
              ElementsAre("AEGP_GetNewEffectForEffect", "AEGP_GetNewEffectStreamByIndex 2",
                          "AEGP_GetNewEffectStreamByIndex 3", "AEGP_GetNewEffectStreamByIndex 6",
                          "AEGP_GetNewEffectStreamByIndex 4",
                          "AEGP_SetDynamicStreamFlag 2 flag=2 undoable=0 set=1",
                          "AEGP_SetDynamicStreamFlag 3 flag=2 undoable=0 set=0",
                          "AEGP_SetDynamicStreamFlag 6 flag=2 undoable=0 set=0",
                          "AEGP_SetDynamicStreamFlag 4 flag=2 undoable=0 set=0",
                          "AEGP_DisposeEffect", "AEGP_DisposeStream 2", "AEGP_DisposeStream 3",
                          "AEGP_DisposeStream 6", "AEGP_DisposeStream 4"));
  EXPECT_EQ(host.aegpRefsHeld(), 0);
  EXPECT_EQ(host.suitesHeld(), 0);
  // The host's own records are not written.
  EXPECT_EQ(std::memcmp(before.data(), host.paramArray()[0], 10 * sizeof(PF_ParamDef)), 0);
}

TEST_F(PluginTest, AfterEffectsFirstFailingCallEndsSequenceButReferencesAreReturned) {
  // Each case names the call to fail, the key that selects which instance fails, and how many
  // SetDynamicStreamFlag calls are logged, counting a failing one. For example, failing the flag
  // on Style Image, the second stream, logs two calls.
  const struct {
    const char* call;
    A_long key;
    size_t flagsSet;  // SetDynamicStreamFlag calls made
  } cases[] = {
      {"AEGP_GetNewEffectForEffect", kAnyKey, 0},
      {"AEGP_GetNewEffectStreamByIndex", kStyleLight, 0},
      {"AEGP_SetDynamicStreamFlag", kStyleImage, 2},
      {"AEGP_DisposeEffect", kAnyKey, 4},
      {"AEGP_DisposeStream", kStyleImage, 4},
  };
  setUpEffect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    host.clearFaults();
    host.clearLog();
    host.outData().out_flags = 0;
    host.failCall(c.call, c.key, 42);
    EXPECT_EQ(host.updateParamsUI(), 42);
    EXPECT_EQ(host.log("AEGP_SetDynamicStreamFlag").size(), c.flagsSet);
    // In every case the failing call's error is returned, the refresh flags are set, and all
    // references and suites are given back.
    EXPECT_EQ(host.outData().out_flags, kRefreshFlags);
    EXPECT_EQ(host.aegpRefsHeld(), 0);
    EXPECT_EQ(host.suitesHeld(), 0);
  }
}

}  // namespace
