/*
 * Helpers shared by the command dialogues: a printf into a std::string, a saturating
 * leading-integer parser, and two polling waits on a ConsoleRunner. waitForToolPrompt gathers and
 * trims output until it ends in '>'. It gives up on silence, on a child that stays quiet after
 * ending, or on a stop. settleCommandInterpreter waits out the interpreter's first prompt and
 * discards what it printed.
 */
#include "wintogo/tool_dialogue.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "console/console_text.h"
#include "console/console_waits.h"

namespace velmora {

namespace {

using namespace std::chrono_literals;

// Polls still made after the child has ended, for output it printed just before.
constexpr int kPollsAfterChildEnded = 3;
// One hundred polls of 100 ms give the ten seconds named beside the limit.
constexpr auto kInterpreterPoll = 100ms;
constexpr int kInterpreterIdleLimit = 100;  // ten quiet seconds

}  // namespace

std::string formatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf consumes its va_list, so it measures on a copy, and the original is left
  // for the real write.
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  // A format error (a negative length) or an empty result both give an empty string.
  if (length > 0) {
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    text.assign(buffer.data(), static_cast<std::size_t>(length));
  }
  va_end(args);
  return text;
}

int leadingInteger(std::wstring_view text) {
  std::size_t at = 0;
  while (at < text.size() && isConsoleSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == L'+' || text[at] == L'-')) negative = text[at++] == L'-';
  long long value = 0;
  for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at) {
    value = value * 10 + (text[at] - L'0');
    // The value is capped at 2^31 so that the negation below reaches INT_MIN exactly. For example,
    // "-99999999999" gives -2147483648, and "99999999999" is clamped to 2147483647.
    if (value > 2147483648LL) value = 2147483648LL;  // saturates instead of overflowing
  }
  if (negative) value = -value;
  if (value > 2147483647LL) value = 2147483647LL;
  return static_cast<int>(value);
}

PromptWait waitForToolPrompt(ConsoleRunner& runner, std::wstring& reply, std::chrono::milliseconds pollInterval,
                             int idleLimit, Clock& clock, const std::function<bool()>& stop) {
  int idle = 0;
  int afterEnd = 0;
  for (;;) {
    clock.sleepFor(pollInterval);
    // The stop is checked before each take, so output arriving with a stop is left in the runner.
    if (stop && stop()) return PromptWait::kStopped;
    const std::wstring text = runner.takeOutput();
    if (text.empty()) {
      // When the child has ended but fewer than three empty polls have passed, the poll still
      // counts toward the idle limit.
      if (runner.childEnded() && ++afterEnd >= kPollsAfterChildEnded) return PromptWait::kEnded;
      if (++idle >= idleLimit) return PromptWait::kIdle;
      continue;
    }
    idle = 0;
    afterEnd = 0;
    reply += text;
    // The whole reply is trimmed each time, so a prompt followed by a line break still ends in
    // '>'.
    reply = std::wstring(trimConsoleSpace(reply));
    if (!reply.empty() && reply.back() == L'>') return PromptWait::kPrompt;
  }
}

void settleCommandInterpreter(ConsoleRunner& runner, Clock& clock) {
  std::wstring reply;
  waitForCmdPrompt(runner, reply, kInterpreterPoll, 2, kInterpreterIdleLimit, clock);
  // Drops anything that arrived after the prompt, so the next command's reply starts clean.
  runner.takeOutput();
}

}  // namespace velmora
