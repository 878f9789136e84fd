// The plug-in's process-wide state, shared by the command handlers and the render path.
#pragma once

#include <memory>
#include <mutex>

class StyleNet;

// Held by the render path for a whole frame: frames never run concurrently.
extern std::mutex g_ScopeMutex;

// The one style engine; empty until the first processed frame, emptied at global set-down.
extern std::unique_ptr<StyleNet> StyleNetPtr;
