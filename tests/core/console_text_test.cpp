/*
 * Checks the console text helpers. They cover trimming of narrow and wide text, spotting the
 * command interpreter's prompt at the end of output, and appending raw read bytes.
 */
#include "console/console_text.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Only space, tab, vertical tab, form feed, CR and LF are trimmed, and only at the two ends. Inner
// ones and byte 0xA0 stay.
TEST(ConsoleText, TrimsTheSixSpaceCharactersAtBothEndsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"\r\nDISKPART> ", "DISKPART>"},  {" \t\v\f\r\n", ""}, {"", ""}, {"a \r\n b", "a \r\n b"},
      {"\xa0text\xa0", "\xa0text\xa0"},  // a no-break space is not white space here
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(trimConsoleSpace(std::string_view(in)), out) << in;
  }
  EXPECT_EQ(trimConsoleSpace(std::wstring_view(L"\n C:\\> \t")), L"C:\\>");
}

// A prompt counts only at the very end after trailing space goes: a letter drive, colon,
// backslash, a path with no line break, then '>'. "DISKPART>", "C:>" and "1:\x>" fail.
TEST(ConsoleText, FindsTheCommandPromptAtTheEndOnly) {
  const std::pair<std::wstring, bool> cases[] = {
      {L"Microsoft Windows 10.0.18362\r\n\r\nZ:\\tmp\\exp>", true},
      {L"C:\\>", true},
      {L"c:\\Program Files (x86)\\Velmora> \r\n", true},
      {L"WIMBoot compatible:     noC:\\Users\\x>", true},  // joined to the output before it
      {L"C:\\x>chcp 437", false},                          // the prompt and an echoed command
      {L"DISKPART>", false},
      {L"Name: <none>", false},
      {L"C:>", false},
      {L"1:\\x>", false},
      {L"C:\\a\r\nb>", false},
      {L"", false},
  };
  for (const auto& [text, prompt] : cases) {
    EXPECT_EQ(endsWithCmdPrompt(text), prompt) << testing::PrintToString(text);
  }
}

// appendReadBytes uses the given length, so embedded NUL bytes are skipped rather than ending the
// copy.
TEST(ConsoleText, ZeroBytesAreDroppedAndWhatFollowsThemKept) {
  std::string burst = "head ";
  const char read[] = {'E', '\0', 'r', 'r', '\0', 'o', 'r', ':'};
  appendReadBytes(burst, read, sizeof read);
  EXPECT_EQ(burst, "head Error:");
}

}  // namespace
}  // namespace velmora
