/*
 * Implements the test host: the Callbacks functions are what the plug-in calls back into, and they
 * act on the single active TestHost. Each callback logs a line, looks up an injected fault, checks
 * its arguments, and then updates the host's records under mutex_. Suites are found by name and
 * version in a fixed table of offered suites and reached through AcquireSuite. Commands pass
 * inData_, outData_ and the paramPtrs_ array to the plug-in's entry point. The constructor makes a
 * host active and the destructor clears it, so callbacks that get no effect_ref only work while a
 * host exists.
 */
#include "TestHost.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace testhost {

namespace {
// The host that callbacks without an effect_ref reach through active(). The constructor sets it
// and the destructor clears it.
TestHost* g_active = nullptr;

// Formats a value as 0x and eight upper-case hex digits, e.g. 255 gives "0x000000FF".
std::string hex(A_u_long v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// Builds the "name version" key used by held_ and in the log lines; name "X" with version 2 gives
// "X 2".
std::string suiteKey(const char* name, int32_t version) {
  return std::string(name) + " " + std::to_string(version);
}

// Writes at most one message buffer: every destination the host offers is one.
int formatMessage(A_char* buffer, const A_char* format, va_list args) {
  // Writes at most PF_MAX_EFFECT_MSG_LEN + 1 bytes, terminator included, and returns what
  // vsnprintf reports. When the text is cut short, that is the untruncated length.
  return std::vsnprintf(buffer, PF_MAX_EFFECT_MSG_LEN + 1, format, args);
}

// These are named arrays rather than literals because a string literal cannot be a template
// argument. The two tags keep the utils sprintf and the ANSI-suite sprintf apart in the log.
constexpr char kUtils[] = "utils";
constexpr char kSuite[] = "suite";
}  // namespace

// Static functions whose addresses go into the records handed to the plug-in. As a friend of
// TestHost they read and write its private state directly.
struct Callbacks {
  // effect_ref is the TestHost pointer that the constructor stores in inData_.effect_ref.
  static TestHost& host(PF_ProgPtr effect_ref) { return *static_cast<TestHost*>(effect_ref); }

  // ---- utils ----
  // The host's sprintf, logged as "sprintf (<source>)".
  template <const char* source>
  static int loggedSprintf(A_char* buffer, const A_char* format, ...) {
    // This signature carries no effect_ref, so the host is reached through active().
    TestHost::active().record(std::string("sprintf (") + source + ")");
    va_list args;
    va_start(args, format);
    const int n = formatMessage(buffer, format, args);
    va_end(args);
    return n;
  }
  static A_char* utilStrcpy(A_char* dest, const A_char* src) {
    // Logs the copied text itself, so tests can assert on what the plug-in copied.
    TestHost::active().record(std::string("strcpy ") + src);
    return std::strcpy(dest, src);
  }
  // The rectangles are ignored. It copies the overlap of the two worlds row by row, stepping each
  // world by its own rowbytes.
  static PF_Err copy(PF_ProgPtr ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect*, PF_Rect*) {
    TestHost& h = host(ref);
    h.record("copy");
    // The fault is checked before the arguments, so an injected error is returned even for invalid
    // worlds.
    if (PF_Err err = h.fault("copy", kAnyKey)) return err;
    const HostWorld* from = h.worldOf(src);
    const HostWorld* to = h.worldOf(dst);
    // Both worlds must be ones the host knows (matched by data pointer) and must share a pixel
    // layout.
    if (!from || !to || from->layout() != to->layout()) return PF_Err_BAD_CALLBACK_PARAM;
    // Example: a 320x8 source and a 300x10 destination give w = 300 and rows = 8, with 300 * 4 *
    // bytesPerSample bytes per row. memmove also allows source and destination to be the same
    // world.
    const A_long w = std::min(src->width, dst->width), rows = std::min(src->height, dst->height);
    const size_t rowBytes = size_t(w) * 4 * bytesPerSample(from->layout());
    for (A_long y = 0; y < rows; ++y)
      std::memmove(static_cast<uint8_t*>(dst->data) + ptrdiff_t(y) * dst->rowbytes,
                   static_cast<const uint8_t*>(src->data) + ptrdiff_t(y) * src->rowbytes, rowBytes);
    return PF_Err_NONE;
  }

  // ---- parameter callbacks ----
  static PF_Err addParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDef* def) {
    TestHost& h = host(ref);
    // The lock is held for the whole call, so log_ is appended directly. Calling record() here
    // would lock mutex_ a second time.
    std::lock_guard<std::mutex> lock(h.mutex_);
    // The ordinal is taken before the push, so the first add is 1. Faults for add_param are keyed
    // by this ordinal.
    const A_long ordinal = A_long(h.added_.size()) + 1;
    h.log_.push_back("add_param " + std::to_string(def->uu.id));
    // Keeps a copy of the definition. The popup choices and checkbox label are copied into strings
    // during the call, and the label pointer itself is kept as well.
    AddedParam added{index, *def, {}, {}, nullptr};
    if (def->param_type == PF_Param_POPUP && def->u.pd.namesptr)
      added.popupChoices = def->u.pd.namesptr;
    if (def->param_type == PF_Param_CHECKBOX && def->u.bd.nameptr) {
      added.checkboxLabel = def->u.bd.nameptr;
      added.checkboxLabelPtr = def->u.bd.nameptr;
    }
    if (def->param_type == PF_Param_POPUP) added.def.u.pd.namesptr = nullptr;  // not ours to keep
    h.added_.push_back(added);
    // The fault is looked up after the definition was stored, so a failed add still appears in
    // addedParams().
    return h.faultLocked("add_param", ordinal);
  }
  static PF_Err checkoutParam(PF_ProgPtr ref, PF_ParamIndex index, A_long time, A_long step,
                              A_u_long scale, PF_ParamDef* param) {
    TestHost& h = host(ref);
    // The call and its time arguments are recorded before the fault and the range check, so
    // rejected check-outs are counted too.
    h.record("checkout_param " + std::to_string(index));
    {
      std::lock_guard<std::mutex> lock(h.mutex_);
      h.checkouts_.push_back(CheckoutCall{index, time, step, scale});
    }
    if (PF_Err err = h.fault("checkout_param", index)) return err;
    // Indices run from 0 to kMaxParams - 1 (0..15).
    if (index < 0 || index >= kMaxParams) return PF_Err_BAD_CALLBACK_PARAM;
    *param = h.params_[index];
    std::lock_guard<std::mutex> lock(h.mutex_);
    // Only successful check-outs count as outstanding.
    ++h.outstandingParams_;
    return PF_Err_NONE;
  }
  static PF_Err checkinParam(PF_ProgPtr ref, PF_ParamDef* param) {
    TestHost& h = host(ref);
    // Check-in is keyed and logged by uu.id, not by the array index.
    h.record("checkin_param " + std::to_string(param->uu.id));
    {
      std::lock_guard<std::mutex> lock(h.mutex_);
      // The count is decremented before the fault is looked up, so a check-in that returns an
      // injected error still counts as checked in.
      --h.outstandingParams_;
    }
    return h.fault("checkin_param", param->uu.id);
  }

  // ---- basic suite ----
  static SPErr acquireSuite(const char* name, int32_t version, const void** suite);
  // Works without an effect_ref through active(). A release that was never matched by an acquire
  // creates the key and drives its count below zero, and suitesHeld() includes that.
  static SPErr releaseSuite(const char* name, int32_t version) {
    TestHost& h = TestHost::active();
    const std::string key = suiteKey(name, version);
    h.record("ReleaseSuite " + key);
    std::lock_guard<std::mutex> lock(h.mutex_);
    --h.held_[key];
    return kSPNoError;
  }

  // ---- suites ----
  static PF_Err clearPixelFormats(PF_ProgPtr ref) {
    TestHost& h = host(ref);
    h.record("ClearSupportedPixelFormats");
    std::lock_guard<std::mutex> lock(h.mutex_);
    // Clearing the list before recording a possible fault means a failed clear still empties it.
    h.pixelFormats_.clear();
    return h.faultLocked("ClearSupportedPixelFormats", kAnyKey);
  }
  static PF_Err addPixelFormat(PF_ProgPtr ref, PrPixelFormat format) {
    TestHost& h = host(ref);
    h.record("AddSupportedPixelFormat " + hex(format));
    std::lock_guard<std::mutex> lock(h.mutex_);
    h.pixelFormats_.push_back(format);
    return h.faultLocked("AddSupportedPixelFormat", kAnyKey);
  }
  // A world the host does not know yields format 0. With setPixelFormatWritesNothing the output is
  // left as the caller had it.
  static PF_Err getPixelFormat(PF_EffectWorld* world, PrPixelFormat* format) {
    TestHost& h = TestHost::active();
    h.record("GetPixelFormat");
    const HostWorld* w = h.worldOf(world);
    if (!h.formatWritesNothing_) *format = w ? w->premiereFormat() : 0;
    return h.fault("GetPixelFormat", kAnyKey);
  }
  // Same as getPixelFormat but for the world suite; an unknown world yields
  // PF_PixelFormat_INVALID.
  static PF_Err worldGetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
    TestHost& h = TestHost::active();
    h.record("PF_GetPixelFormat");
    const HostWorld* w = h.worldOf(world);
    if (!h.formatWritesNothing_) *format = w ? w->afterEffectsFormat() : PF_PixelFormat_INVALID;
    return h.fault("PF_GetPixelFormat", kAnyKey);
  }
  // Stores a copy of the whole definition, but copies only ui_flags into the host's parameter
  // record. Visibility follows PF_PUI_INVISIBLE.
  static PF_Err updateParamUI(PF_ProgPtr ref, PF_ParamIndex index, const PF_ParamDef* def) {
    TestHost& h = host(ref);
    h.record("PF_UpdateParamUI " + std::to_string(index));
    if (PF_Err err = h.fault("PF_UpdateParamUI", index)) return err;
    if (index < 0 || index >= kMaxParams) return PF_Err_BAD_CALLBACK_PARAM;
    std::lock_guard<std::mutex> lock(h.mutex_);
    h.updatedParams_.push_back(*def);
    h.params_[index].ui_flags = def->ui_flags;
    h.hidden_[index] = (def->ui_flags & PF_PUI_INVISIBLE) != 0;
    return PF_Err_NONE;
  }
  // The effect handle is the address of effectTag_. It is unique to this host, so later calls can
  // recognise it by comparing pointers.
  static A_Err getNewEffect(AEGP_PluginID, PF_ProgPtr ref, AEGP_EffectRefH* effectH) {
    TestHost& h = host(ref);
    h.record("AEGP_GetNewEffectForEffect");
    if (PF_Err err = h.fault("AEGP_GetNewEffectForEffect", kAnyKey)) return err;
    std::lock_guard<std::mutex> lock(h.mutex_);
    *effectH = reinterpret_cast<AEGP_EffectRefH>(&h.effectTag_);
    ++h.aegpRefs_;
    return A_Err(0);
  }
  // Each stream handle is the address of streamTags_[index], so streamIndex can recover the index
  // by pointer difference.
  static A_Err getNewStream(AEGP_PluginID, AEGP_EffectRefH effectH, PF_ParamIndex index,
                            AEGP_StreamRefH* streamH) {
    TestHost& h = TestHost::active();
    h.record("AEGP_GetNewEffectStreamByIndex " + std::to_string(index));
    if (PF_Err err = h.fault("AEGP_GetNewEffectStreamByIndex", index)) return err;
    if (effectH != reinterpret_cast<AEGP_EffectRefH>(&h.effectTag_) || index < 0 || index >= kMaxParams)
      return PF_Err_BAD_CALLBACK_PARAM;
    std::lock_guard<std::mutex> lock(h.mutex_);
    *streamH = reinterpret_cast<AEGP_StreamRefH>(&h.streamTags_[index]);
    ++h.aegpRefs_;
    return A_Err(0);
  }
  // Example: the handle streamTags_ + 3 gives 3. Any pointer outside the array gives -1.
  static int streamIndex(TestHost& h, AEGP_StreamRefH streamH) {
    const char* p = reinterpret_cast<const char*>(streamH);
    return p >= h.streamTags_ && p < h.streamTags_ + kMaxParams ? int(p - h.streamTags_) : -1;
  }
  // A foreign handle is logged as -1 and rejected before the fault lookup and before the count
  // changes.
  static A_Err disposeStream(AEGP_StreamRefH streamH) {
    TestHost& h = TestHost::active();
    const int index = streamIndex(h, streamH);
    h.record("AEGP_DisposeStream " + std::to_string(index));
    if (index < 0) return PF_Err_BAD_CALLBACK_PARAM;
    std::lock_guard<std::mutex> lock(h.mutex_);
    --h.aegpRefs_;
    return h.faultLocked("AEGP_DisposeStream", index);
  }
  // Every flag is logged, but only AEGP_DynStreamFlag_HIDDEN changes state. A foreign handle
  // reaches the fault lookup with key -1.
  static A_Err setDynamicStreamFlag(AEGP_StreamRefH streamH, AEGP_DynStreamFlags flag,
                                    A_Boolean undoable, A_Boolean set) {
    TestHost& h = TestHost::active();
    const int index = streamIndex(h, streamH);
    h.record("AEGP_SetDynamicStreamFlag " + std::to_string(index) + " flag=" + std::to_string(flag) +
             " undoable=" + std::to_string(undoable) + " set=" + std::to_string(set));
    if (PF_Err err = h.fault("AEGP_SetDynamicStreamFlag", index)) return err;
    if (index < 0) return PF_Err_BAD_CALLBACK_PARAM;
    if (flag == AEGP_DynStreamFlag_HIDDEN) {
      std::lock_guard<std::mutex> lock(h.mutex_);
      h.hidden_[index] = set != 0;
    }
    return A_Err(0);
  }
  // Only the handle from getNewEffect is accepted. The reference count drops before the fault is
  // returned.
  static A_Err disposeEffect(AEGP_EffectRefH effectH) {
    TestHost& h = TestHost::active();
    h.record("AEGP_DisposeEffect");
    if (effectH != reinterpret_cast<AEGP_EffectRefH>(&h.effectTag_)) return PF_Err_BAD_CALLBACK_PARAM;
    std::lock_guard<std::mutex> lock(h.mutex_);
    --h.aegpRefs_;
    return h.faultLocked("AEGP_DisposeEffect", kAnyKey);
  }

  // ---- smart render ----
  static PF_Err checkoutLayer(PF_ProgPtr ref, PF_ParamIndex index, A_long checkoutId,
                              const PF_RenderRequest* req, A_long time, A_long step, A_u_long scale,
                              PF_CheckoutResult* result) {
    TestHost& h = host(ref);
    h.record("checkout_layer " + std::to_string(index));
    {
      std::lock_guard<std::mutex> lock(h.mutex_);
      h.layerCheckouts_.push_back(LayerCheckoutCall{index, checkoutId, *req, time, step, scale});
    }
    if (PF_Err err = h.fault("checkout_layer", checkoutId)) return err;
    *result = h.checkoutResult_;
    return PF_Err_NONE;
  }
  // Hands over the input world whatever the checkoutId is, or null when no input is set.
  static PF_Err checkoutLayerPixels(PF_ProgPtr ref, A_long checkoutId, PF_EffectWorld** pixels) {
    TestHost& h = host(ref);
    h.record("checkout_layer_pixels " + std::to_string(checkoutId));
    if (PF_Err err = h.fault("checkout_layer_pixels", checkoutId)) return err;
    *pixels = h.input_ ? h.input_->def() : nullptr;
    return PF_Err_NONE;
  }
  static PF_Err checkoutOutput(PF_ProgPtr ref, PF_EffectWorld** output) {
    TestHost& h = host(ref);
    h.record("checkout_output");
    if (PF_Err err = h.fault("checkout_output", kAnyKey)) return err;
    *output = h.output_ ? h.output_->def() : nullptr;
    return PF_Err_NONE;
  }
};

namespace {
// Suite tables with static storage, offered by address through acquireSuite. The ANSI suite's
// sprintf logs as "sprintf (suite)".
const PF_ANSICallbacksSuite1 kAnsiSuite = {Callbacks::loggedSprintf<kSuite>};
const PF_PixelFormatSuite1 kPixelFormatSuite = {Callbacks::clearPixelFormats,
                                                Callbacks::addPixelFormat,
                                                Callbacks::getPixelFormat};
const PF_WorldSuite2 kWorldSuite = {Callbacks::worldGetPixelFormat};
const PF_ParamUtilsSuite3 kParamUtilsSuite = {Callbacks::updateParamUI};
const AEGP_PFInterfaceSuite1 kPFInterfaceSuite = {Callbacks::getNewEffect};
const AEGP_StreamSuite7 kStreamSuite = {Callbacks::getNewStream, Callbacks::disposeStream};
const AEGP_DynamicStreamSuite2 kDynamicStreamSuite = {Callbacks::setDynamicStreamFlag};
const AEGP_EffectSuite2 kEffectSuite = {Callbacks::disposeEffect};

// One entry of the suite table: the name and version AcquireSuite must match, and the record it
// hands out.
struct OfferedSuite {
  const char* name;
  int32_t version;
  const void* suite;
};

// Takes the name and version from SuiteTraits for the suite's type.
template <class Suite>
OfferedSuite offer(const Suite& suite) {
  return OfferedSuite{SuiteTraits<Suite>::name, SuiteTraits<Suite>::version, &suite};
}

// A function-local static, so the table is built on first use, after the suite records above
// exist.
const std::vector<OfferedSuite>& offeredSuites() {
  static const std::vector<OfferedSuite> suites = {
      offer(kAnsiSuite),        offer(kPixelFormatSuite), offer(kWorldSuite),
      offer(kParamUtilsSuite),  offer(kPFInterfaceSuite), offer(kStreamSuite),
      offer(kDynamicStreamSuite), offer(kEffectSuite)};
  return suites;
}
}  // namespace

// The call is logged before the lookup, so failed acquisitions appear in the log too.
SPErr Callbacks::acquireSuite(const char* name, int32_t version, const void** suite) {
  TestHost& h = TestHost::active();
  const std::string key = suiteKey(name, version);
  h.record("AcquireSuite " + key);
  std::lock_guard<std::mutex> lock(h.mutex_);
  // operator[] inserts false for names never configured, so unknown names fall through to the
  // table search.
  if (h.missing_[name]) return kSPSuiteNotFoundError;
  for (const OfferedSuite& offered : offeredSuites()) {
    // Name and version must both match exactly; the same name with another version is not found.
    if (offered.version == version && std::strcmp(offered.name, name) == 0) {
      *suite = h.null_[name] ? nullptr : offered.suite;
      ++h.held_[key];
      return kSPNoError;
    }
  }
  return kSPSuiteNotFoundError;
}

TestHost& TestHost::active() {
  // Callbacks that get no effect_ref end up here; calling them with no host alive throws.
  if (!g_active) throw std::logic_error("no active test host");
  return *g_active;
}

TestHost::TestHost(const PluginLibrary& plugin, App app) : plugin_(plugin), app_(app) {
  // The check runs before g_active is set, so a second host throws and leaves the first one
  // active.
  if (g_active) throw std::logic_error("only one test host at a time");
  g_active = this;
  utils_.copy = Callbacks::copy;
  utils_.ansi.sprintf = Callbacks::loggedSprintf<kUtils>;
  utils_.ansi.strcpy = Callbacks::utilStrcpy;
  basicSuite_.AcquireSuite = Callbacks::acquireSuite;
  basicSuite_.ReleaseSuite = Callbacks::releaseSuite;
  inData_.inter.add_param = Callbacks::addParam;
  inData_.inter.checkout_param = Callbacks::checkoutParam;
  inData_.inter.checkin_param = Callbacks::checkinParam;
  inData_.utils = &utils_;
  inData_.effect_ref = this;
  // With scale 30 these give a current time of 120/30 = 4 s and a step of 5/30 s. checkout_param
  // records whatever time the plug-in passes.
  inData_.current_time = 120;
  inData_.time_step = 5;
  inData_.time_scale = 30;
  inData_.pica_basicP = &basicSuite_;
  setApp(app);
  // Parameter 0 is the input layer, as render() and setInput expect.
  params_[0].param_type = PF_Param_LAYER;
  // Points each entry of the array at its params_ record, so edits through param() are what the
  // plug-in sees.
  rebuildParamArray();
}

// Clearing the pointer lets another host be created afterwards.
TestHost::~TestHost() { g_active = nullptr; }

void TestHost::setApp(App app) {
  app_ = app;
  // kPremiereApplId comes from an included header, and every other app maps to
  // kAfterEffectsApplId.
  inData_.appl_id = app == App::Premiere ? kPremiereApplId : kAfterEffectsApplId;
}

void TestHost::setBasicSuitePresent(bool present) {
  inData_.pica_basicP = present ? &basicSuite_ : nullptr;
}

PF_Err TestHost::command(PF_Cmd cmd, PF_LayerDef* output, void* extra) {
  // The plug-in receives the host's own records. Anything it writes to inData_, outData_ or the
  // parameters persists into later commands.
  return plugin_.entryPoint()(cmd, &inData_, &outData_, paramPtrs_, output, extra);
}

PF_Err TestHost::paramsSetup() {
  // Clearing first means addedParams() reflects only this set-up run.
  added_.clear();
  const PF_Err err = command(PF_Cmd_PARAMS_SETUP);
  // Like a host: the appended definitions become parameters 1, 2, ...
  for (size_t i = 0; i < added_.size() && i + 1 < size_t(kMaxParams); ++i) {
    params_[i + 1] = added_[i].def;
    // Layer parameters start with no layer. Worlds given earlier through setLayerParam are
    // re-applied just below.
    if (params_[i + 1].param_type == PF_Param_LAYER) params_[i + 1].u.ld = PF_LayerDef{};
  }
  // Without this, worlds set before paramsSetup would be wiped by the copies above.
  for (auto& [index, world] : layers_) setLayerParam(index, world);
  return err;
}

// With no output world set, the plug-in gets a null output.
PF_Err TestHost::render() { return command(PF_Cmd_RENDER, output_ ? output_->def() : nullptr); }

TestHost::PreRenderRun TestHost::preRender(const PF_RenderRequest& request,
                                           const PF_PreRenderOutput& output) {
  // Only output_request is set; every other input field is zero.
  PF_PreRenderInput input = {};
  input.output_request = request;
  PreRenderRun run{PF_Err_NONE, output};
  PF_PreRenderCallbacks cb = {Callbacks::checkoutLayer};
  // extra and the records it points to live on this stack frame, so they are valid only during the
  // command. The output record is returned by copy in run.
  PF_PreRenderExtra extra = {&input, &run.output, &cb};
  run.err = command(PF_Cmd_SMART_PRE_RENDER, nullptr, &extra);
  return run;
}

PF_Err TestHost::smartRender() {
  // Both smart-render records point at stack objects that are valid only during the command.
  PF_SmartRenderInput input = {};
  PF_SmartRenderCallbacks cb = {Callbacks::checkoutLayerPixels, Callbacks::checkoutOutput};
  PF_SmartRenderExtra extra = {&input, &cb};
  return command(PF_Cmd_SMART_RENDER, nullptr, &extra);
}

void TestHost::setInput(HostWorld* world) {
  input_ = world;
  // Copies the world's definition into parameter 0, so it reflects the world as it was at this
  // call. Null gives an empty layer.
  params_[0].u.ld = world ? *world->def() : PF_LayerDef{};
}

void TestHost::setLayerParam(int index, HostWorld* world) {
  // Remembered in layers_ so that paramsSetup and worldOf still know about the world.
  layers_[index] = world;
  params_[index].u.ld = world ? *world->def() : PF_LayerDef{};
}

void TestHost::rebuildParamArray() {
  for (int i = 0; i < kMaxParams; ++i) paramPtrs_[i] = &params_[i];
}

const HostWorld* TestHost::worldOf(const PF_LayerDef* def) const {
  // Worlds are told apart by their data pointer, checked in the order input, output, then layers.
  if (!def) return nullptr;
  if (input_ && input_->def()->data == def->data) return input_;
  if (output_ && output_->def()->data == def->data) return output_;
  for (const auto& [index, world] : layers_)
    if (world && world->def()->data == def->data) return world;
  return nullptr;
}

void TestHost::setSuiteMissing(const std::string& name, bool missing) {
  std::lock_guard<std::mutex> lock(mutex_);
  missing_[name] = missing;
}

void TestHost::setSuiteNull(const std::string& name, bool null) {
  std::lock_guard<std::mutex> lock(mutex_);
  null_[name] = null;
}

int TestHost::suitesHeld() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const auto& [key, count] : held_) n += count;
  return n;
}

void TestHost::failCall(const std::string& call, A_long key, PF_Err err) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A later call for the same name and key replaces the earlier error.
  faults_[call][key] = err;
}

PF_Err TestHost::fault(const std::string& call, A_long key) {
  std::lock_guard<std::mutex> lock(mutex_);
  return faultLocked(call, key);
}

// The exact key wins over kAnyKey. Example: with key 5 → 7 and kAnyKey → 3, key 5 yields 7, key 2
// yields 3, and a call name with no entry yields PF_Err_NONE.
PF_Err TestHost::faultLocked(const std::string& call, A_long key) const {
  const auto byCall = faults_.find(call);
  if (byCall == faults_.end()) return PF_Err_NONE;
  auto hit = byCall->second.find(key);
  if (hit == byCall->second.end()) hit = byCall->second.find(kAnyKey);
  return hit == byCall->second.end() ? PF_Err_NONE : hit->second;
}

void TestHost::record(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Takes mutex_ itself, so it must not be called while the lock is held.
  log_.push_back(line);
}

std::vector<std::string> TestHost::log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy made under the lock, so callers can read it while callbacks keep appending.
  return log_;
}

std::vector<std::string> TestHost::log(const std::string& prefix) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> lines;
  for (const std::string& line : log_)
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
  return lines;
}

void TestHost::clearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

}  // namespace testhost
