// How an engine tells the worker that a task's transfer has ended, so that its end is reported
// at once rather than at the next one-second poll. Called on any thread; it must return promptly
// and must not call into the engine.
#pragma once

#include <functional>

#include "download/download_engine.h"

using TaskEndNotice = std::function<void(EngineTaskHandle handle)>;
