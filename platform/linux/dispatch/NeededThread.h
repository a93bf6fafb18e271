#pragma once

#include <functional>

namespace standin {

// The exit status of a process that could not start a thread it needs (sysexits' EX_OSERR).
constexpr int threadStartFailureStatus = 71;

// Starts a detached thread that the process cannot go on without: a queue's worker, the
// console's reader, the signal waiter. When the system cannot start it, the process ends at
// once, with a message that names `role` on standard error and threadStartFailureStatus;
// going on without it would hang, since nothing else would run the queue or read the input.
void startNeededThread(const char* role, std::function<void()> body);

// Ends the process at once after a message on standard error, for a thread it needs that
// cannot run.
[[noreturn]] void endForMissingThread(const char* role, const char* why);

}  // namespace standin
