#pragma once

#include <memory>
#include <utility>

#include "platform/linux/runtime/ScriptLayer.h"
#include "platform/module.h"

namespace platform {

// The completion pair of one call: whichever handler runs first settles the call; any later
// call of either is ignored and reported as a fault.
std::pair<ResolveHandler, RejectHandler> makeCompletionPair(CallId id,
                                                            std::weak_ptr<ScriptLayer> layer);

}  // namespace platform
