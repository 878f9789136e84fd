// The effect's entry point: dispatches the host's commands to their handlers.

#include <cstdio>
#include <new>
#include <thread>

#include "AeGlobals.h"
#include "AeParams.h"
#include "AeRender.h"
#include "TaveloInfo.h"
#include "StyleNet.h"
#include "ThreadCount.h"
#include "fxImage.h"
#include "fxThreads.h"
#include "tavelo_host/SuiteHandler.h"

#ifdef _WIN32
#define TAVELO_EXPORT __declspec(dllexport)
#else
#define TAVELO_EXPORT __attribute__((visibility("default")))
#endif

// Serialises renders: RenderProper holds it for the whole frame, and the engine in StyleNetPtr is
// used only under it.
std::mutex g_ScopeMutex;
// Created by ApplyStyle on first use, replaced after a failed load or run, and emptied at global
// set-down.
std::unique_ptr<StyleNet> StyleNetPtr;

namespace {

// Only BGRA layouts are offered to Premiere Pro, in 8-bit, 16-bit and float, although
// getColorFormat still maps the ARGB codes.
constexpr PrPixelFormat kPremierePixelFormats[] = {
    PrPixelFormat_BGRA_4444_8u, PrPixelFormat_BGRA_4444_16u, PrPixelFormat_BGRA_4444_32f};

bool isPremiere(const PF_InData* in_data) { return in_data->appl_id == kPremiereApplId; }

PF_Err About(PF_InData* in_data, PF_OutData* out_data) {
  // Premiere Pro gets no About text.
  if (isPremiere(in_data)) return PF_Err_NONE;
  AEGP_SuiteHandler suites(in_data->pica_basicP);
  suites.get<PF_ANSICallbacksSuite1>()->sprintf(
      out_data->return_msg, "%s, v%d.%d.%d\r%s", tavelo::kEffectName, int(tavelo::kMajorVersion),
      int(tavelo::kMinorVersion), int(tavelo::kFixVersion), tavelo::kDescription);
  return PF_Err_NONE;
}

PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data) {
  // nThreads, the image library's worker count, is set once here; for example, 8 cores give 8
  // workers and 16 cores give 14.
  nThreads = workerThreadCount(std::thread::hardware_concurrency());
  out_data->my_version = tavelo::kVersionWord;
  out_data->out_flags = tavelo::kGlobalOutFlags;
  out_data->out_flags2 = tavelo::kGlobalOutFlags2;
  if (isPremiere(in_data)) {
    ScopedSuite<PF_PixelFormatSuite1> pixelFormats(in_data, out_data);
    // The list is cleared first so that only the three formats below remain on offer.
    pixelFormats->ClearSupportedPixelFormats(in_data->effect_ref);
    for (PrPixelFormat format : kPremierePixelFormats)
      pixelFormats->AddSupportedPixelFormat(in_data->effect_ref, format);
  }
  return PF_Err_NONE;
}

// Empties the pointer, then destroys the engine.
PF_Err GlobalSetdown() {
  StyleNetPtr.reset();
  return PF_Err_NONE;
}

PF_Err Dispatch(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                PF_LayerDef* output, void* extra) {
  switch (cmd) {
    case PF_Cmd_ABOUT:
      return About(in_data, out_data);
    case PF_Cmd_GLOBAL_SETUP:
      return GlobalSetup(in_data, out_data);
    case PF_Cmd_GLOBAL_SETDOWN:
      return GlobalSetdown();
    case PF_Cmd_PARAMS_SETUP:
      return ParamsSetup(in_data, out_data);
    case PF_Cmd_UPDATE_PARAMS_UI:
      return UpdateParamsUI(in_data, out_data, params);
    case PF_Cmd_RENDER:
    case PF_Cmd_SMART_PRE_RENDER:
    case PF_Cmd_SMART_RENDER:
      // Plain, pre- and smart render all go to RenderCommand, which receives cmd to tell them
      // apart.
      return RenderCommand(cmd, in_data, out_data, params, output, extra);
    default:
      return PF_Err_NONE;
  }
}

// Must list the same commands as Dispatch, or a command missing here never reaches it.
bool isHandled(PF_Cmd cmd) {
  switch (cmd) {
    case PF_Cmd_ABOUT:
    case PF_Cmd_GLOBAL_SETUP:
    case PF_Cmd_GLOBAL_SETDOWN:
    case PF_Cmd_PARAMS_SETUP:
    case PF_Cmd_UPDATE_PARAMS_UI:
    case PF_Cmd_RENDER:
    case PF_Cmd_SMART_PRE_RENDER:
    case PF_Cmd_SMART_RENDER:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" TAVELO_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                           PF_ParamDef* params[], PF_LayerDef* output,
                                           void* extra) {
  // Unhandled commands are answered before the null checks, so they succeed even when the pointers
  // are null.
  if (!isHandled(cmd)) return PF_Err_NONE;
  if (!in_data || !out_data) return PF_Err_BAD_CALLBACK_PARAM;
  try {
    return Dispatch(cmd, in_data, out_data, params, output, extra);
  } catch (A_Err err) {
    return err;
  } catch (const ImageAllocationError& e) {
    // The host shows the allocation message with its out-of-memory error.
    out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
    // snprintf bounds the copy by the message buffer's size, truncating longer text.
    std::snprintf(out_data->return_msg, sizeof out_data->return_msg, "%s", e.what());
    return PF_Err_OUT_OF_MEMORY;
  } catch (const std::bad_alloc&) {
    return PF_Err_OUT_OF_MEMORY;
  } catch (...) {
    // Any other exception is reported as damaged internal state rather than propagating into the
    // host.
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
}
