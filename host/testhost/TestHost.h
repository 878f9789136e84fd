// A host that drives a loaded plug-in the way After Effects or Premiere Pro does: it hands over
// PF_InData/PF_OutData, the parameter array, worlds and smart-render records, and answers the
// plug-in's callbacks and suites. Every call the plug-in makes is logged; any callback or suite
// can be made to fail, and suites can be missing. One TestHost may exist at a time.
//
// A render test, for instance:
//   PluginLibrary plugin(path);
//   TestHost host(plugin, App::Premiere);
//   host.globalSetup(); host.paramsSetup();
//   HostWorld in(320, 8, PixelLayout::BGRA16, /*rowPadding*/ 12, /*bottomUp*/ true), out(...);
//   in.fillPattern(); host.setInput(&in); host.setOutput(&out);
//   host.param(1).u.pd.value = 2;                  // Style Transfer
//   host.setLayerParam(3, &style);                  // the style layer
//   host.failCall("checkout_param", 5, 7);          // optional fault
//   PF_Err err = host.smartRender();                // or host.render()
//   then out.sample(x, y, testhost::A), out.outsideIntact(), host.log(), host.paramsCheckedOut().
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "HostWorld.h"
#include "PluginLibrary.h"
#include "tavelo_host/EffectTypes.h"
#include "tavelo_host/SmartRender.h"
#include "tavelo_host/Suites.h"

namespace testhost {

enum class App { AfterEffects, Premiere };

// appl_id that the test host gives for After Effects (any value but Premiere's works).
constexpr A_long kAfterEffectsApplId = 0x46585443;

constexpr int kMaxParams = 16;
// Fault key that matches every call of a kind.
constexpr A_long kAnyKey = -0x7fffffff;

struct CheckoutCall {
  PF_ParamIndex index;
  A_long time;
  A_long timeStep;
  A_u_long timeScale;
};

struct LayerCheckoutCall {
  PF_ParamIndex index;
  A_long checkoutId;
  PF_RenderRequest request;
  A_long time;
  A_long timeStep;
  A_u_long timeScale;
};

// A copy of a definition handed to add_param, with the strings it points to.
struct AddedParam {
  PF_ParamIndex index;  // as given (-1: append)
  PF_ParamDef def;
  std::string popupChoices;   // PF_Param_POPUP: the choices, copied during the call
  std::string checkboxLabel;  // PF_Param_CHECKBOX: the label
  const char* checkboxLabelPtr = nullptr;
};

class TestHost {
 public:
  explicit TestHost(const PluginLibrary& plugin, App app = App::AfterEffects);
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // ---- What the host hands over ----
  void setApp(App app);
  App app() const { return app_; }
  PF_InData& inData() { return inData_; }
  PF_OutData& outData() { return outData_; }
  // Without a basic suite pica_basicP is null.
  void setBasicSuitePresent(bool present);

  // ---- Commands ----
  // Calls EffectMain with the host's records and parameter array.
  PF_Err command(PF_Cmd cmd, PF_LayerDef* output = nullptr, void* extra = nullptr);
  PF_Err about() { return command(PF_Cmd_ABOUT); }
  PF_Err globalSetup() { return command(PF_Cmd_GLOBAL_SETUP); }
  PF_Err globalSetdown() { return command(PF_Cmd_GLOBAL_SETDOWN); }
  // Parameter set-up; afterwards the host's parameter records hold the added definitions.
  PF_Err paramsSetup();
  PF_Err updateParamsUI() { return command(PF_Cmd_UPDATE_PARAMS_UI); }
  // Plain render of the input world (parameter 0) into the output world.
  PF_Err render();

  struct PreRenderRun {
    PF_Err err;
    PF_PreRenderOutput output;
  };
  // Smart pre-render of the given request; `output` starts as the given record.
  PreRenderRun preRender(const PF_RenderRequest& request, const PF_PreRenderOutput& output = {});
  PF_Err smartRender();

  // ---- Parameters and worlds ----
  // The host's record of parameter `index` (what check-out hands over and the array holds).
  PF_ParamDef& param(int index) { return params_[index]; }
  PF_ParamDef** paramArray() { return paramPtrs_; }
  const std::vector<AddedParam>& addedParams() const { return added_; }
  void setInput(HostWorld* world);
  void setOutput(HostWorld* world) { output_ = world; }
  // The layer that parameter `index` names; null: no layer chosen (a world of width 0).
  void setLayerParam(int index, HostWorld* world);
  // Whether the host shows parameter `index` (changed by the visibility calls of either host).
  bool hidden(int index) const { return hidden_[index]; }

  // ---- Suites ----
  // A missing suite makes AcquireSuite report an error; a null suite is "acquired" as null.
  void setSuiteMissing(const std::string& name, bool missing = true);
  void setSuiteNull(const std::string& name, bool null = true);
  // Acquisitions not yet released, over all suites.
  int suitesHeld() const;
  // GetPixelFormat / PF_GetPixelFormat return without writing the format.
  void setPixelFormatWritesNothing(bool writesNothing) { formatWritesNothing_ = writesNothing; }

  // ---- Faults ----
  // Makes the call `call` (its log name) return `err` when its key matches: the parameter index
  // for parameter and stream calls, the add's ordinal (1 = first) for add_param, the check-out id
  // for checkout_layer(_pixels); kAnyKey matches every call.
  void failCall(const std::string& call, A_long key, PF_Err err);
  void clearFaults() { faults_.clear(); }

  // ---- Records of what the plug-in did ----
  // One line a call, e.g. "add_param 3", "AcquireSuite PF ANSI Suite 1".
  std::vector<std::string> log() const;
  // The lines that start with `prefix`.
  std::vector<std::string> log(const std::string& prefix) const;
  void clearLog();
  std::vector<PrPixelFormat> supportedPixelFormats() const { return pixelFormats_; }
  std::vector<CheckoutCall> checkouts() const { return checkouts_; }
  std::vector<PF_ParamDef> updatedParams() const { return updatedParams_; }  // PF_UpdateParamUI
  std::vector<LayerCheckoutCall> layerCheckouts() const { return layerCheckouts_; }
  // Parameters checked out and not yet checked in.
  int paramsCheckedOut() const { return outstandingParams_; }
  // Effect and stream references obtained and not yet disposed.
  int aegpRefsHeld() const { return aegpRefs_; }

  // Result of the pre-render check-out of the input layer.
  void setCheckoutResult(const PF_CheckoutResult& result) { checkoutResult_ = result; }

  // ---- For the callbacks ----
  static TestHost& active();
  void record(const std::string& line);
  PF_Err fault(const std::string& call, A_long key);
  PF_Err faultLocked(const std::string& call, A_long key) const;  // mutex_ held

 private:
  friend struct Callbacks;
  void rebuildParamArray();
  const HostWorld* worldOf(const PF_LayerDef* def) const;

  const PluginLibrary& plugin_;
  App app_;
  PF_InData inData_ = {};
  PF_OutData outData_ = {};
  PF_UtilCallbacks utils_ = {};
  SPBasicSuite basicSuite_ = {};
  PF_ParamDef params_[kMaxParams] = {};
  PF_ParamDef* paramPtrs_[kMaxParams] = {};
  HostWorld* input_ = nullptr;
  HostWorld* output_ = nullptr;
  std::map<int, HostWorld*> layers_;
  bool hidden_[kMaxParams] = {};

  mutable std::mutex mutex_;  // guards what the callbacks record
  std::vector<std::string> log_;
  std::map<std::string, std::map<A_long, PF_Err>> faults_;
  std::map<std::string, int> held_;  // "name version" -> acquisitions minus releases
  std::map<std::string, bool> missing_, null_;
  bool formatWritesNothing_ = false;
  std::vector<AddedParam> added_;
  std::vector<PrPixelFormat> pixelFormats_;
  std::vector<CheckoutCall> checkouts_;
  std::vector<PF_ParamDef> updatedParams_;
  std::vector<LayerCheckoutCall> layerCheckouts_;
  int outstandingParams_ = 0;
  int aegpRefs_ = 0;
  PF_CheckoutResult checkoutResult_ = {};
  char effectTag_ = 0;
  char streamTags_[kMaxParams] = {};
};

}  // namespace testhost
