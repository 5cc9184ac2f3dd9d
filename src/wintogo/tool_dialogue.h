// What the disk, apply and boot-store steps share when they type commands
// into a `cmd` child: formatting narrow command texts, the wait for a tool's
// prompt that also ends when the tool is gone or the job is stopped, and
// the wait for the interpreter's own prompt before the first command.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "common/clock.h"
#include "console/console_runner.h"
#include "console/runner_lease.h"

namespace velmora {

// printf into a narrow string (the command texts and log lines).
std::string formatText(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Reads a decimal integer from the start of `text` as the C library does:
// leading white space, an optional sign, digits; 0 when there are none.
int leadingInteger(std::wstring_view text);

// How a prompt wait ended.
enum class PromptWait { kPrompt, kIdle, kEnded, kStopped };

// waitForPrompt (console/console_waits.h) with two more ways out: the child
// has ended and nothing more arrived for a few polls (kEnded), or `stop`
// says so before a take (kStopped).
PromptWait waitForToolPrompt(ConsoleRunner& runner, std::wstring& reply, std::chrono::milliseconds pollInterval,
                             int idleLimit, Clock& clock, const std::function<bool()>& stop = {});

// After "chcp 437" to a fresh `cmd`: waits until the interpreter is back at
// its prompt (banner and answer), then drops what it said. Why: Wine's cmd
// runs only the first of several lines that reach it in one read, so the
// next line must not be sent before the interpreter has read this one.
void settleCommandInterpreter(ConsoleRunner& runner, Clock& clock);

}  // namespace velmora
