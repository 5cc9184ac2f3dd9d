// The edition list on the image tool's real output: a German Windows 10 and a
// Windows 11 image (wimlib-imagex info, as stored by another project's
// tests) and a small image captured here with Debian's wimtools. The tool
// prints CRLF line ends on Windows; the captures have LF, so they get CRLF.
#include "image/edition_list.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "recording_notifier.h"

namespace velmora {
namespace {

// Puts a CR before every LF, so "a\nb" becomes "a\r\nb". Text that already has CRLF would get a
// second CR.
std::wstring crlf(std::wstring_view text) {
  std::wstring converted;
  for (wchar_t c : text) {
    if (c == L'\n') converted += L'\r';
    converted += c;
  }
  return converted;
}

// Two blocks with the classic Name and Description fields and no Windows 11 text.
const std::wstring kWindows10 = crlf(
    LR"(WIM Information:
----------------
Path:           install.wim
GUID:           0x292286177a0f97458bb3bb4ea4f590f8
Version:        68864
Image Count:    2
Compression:    LZX
Chunk Size:     32768 bytes
Part Number:    1/1
Boot Index:     0
Size:           3391478970 bytes
Attributes:     Integrity info, Relative path junction

Available Images:
-----------------
Index:                  1
Name:                   Windows 10 Pro N
Description:            Windows 10 Pro N
Display Name:           Windows 10 Pro N
Display Description:    Windows 10 Pro N
Directory Count:        19175
File Count:             91744
Total Bytes:            13147213334
Hard Link Bytes:        5789415254
Creation Time:          Fri Jul 10 16:37:14 2015 UTC
Last Modification Time: Fri Jul 10 16:37:49 2015 UTC
Architecture:           x86_64
Product Name:           Microsoft Windows Operating System
Edition ID:             ProfessionalN
Installation Type:      Client
HAL:                    acpiapic
Product Type:           WinNT
Product Suite:          Terminal Server
Languages:              de-DE
Default Language:       de-DE
System Root:            WINDOWS
Major Version:          10
Minor Version:          0
Build:                  10240
Service Pack Build:     16384
Service Pack Level:     0
Flags:                  ProfessionalN
WIMBoot compatible:     no

Index:                  2
Name:                   Windows 10 Home N
Description:            Windows 10 Home N
Display Name:           Windows 10 Home N
Display Description:    Windows 10 Home N
Directory Count:        19059
File Count:             91075
Total Bytes:            13119745008
Hard Link Bytes:        5748302305
Creation Time:          Fri Jul 10 16:42:12 2015 UTC
Last Modification Time: Fri Jul 10 16:42:35 2015 UTC
Architecture:           x86_64
Product Name:           Microsoft Windows Operating System
Edition ID:             CoreN
Installation Type:      Client
HAL:                    acpiapic
Product Type:           WinNT
Product Suite:          Terminal Server
Languages:              de-DE
Default Language:       de-DE
System Root:            WINDOWS
Major Version:          10
Minor Version:          0
Build:                  10240
Service Pack Build:     16384
Service Pack Level:     0
Flags:                  CoreN
WIMBoot compatible:     no

)");

// The header claims ten images but only two blocks follow, and both are expected, so the editions
// come from the blocks and not from the count.
const std::wstring kWindows11 = crlf(
    LR"(WIM Information:
----------------
Path:           install.wim
GUID:           0xce35b4fd1961994d840f371c26c44d93
Version:        68864
Image Count:    10
Compression:    LZX
Chunk Size:     32768 bytes
Part Number:    1/1
Boot Index:     0
Size:           4691546479 bytes
Attributes:     Relative path junction

Available Images:
-----------------
Index:                  1
Name:                   Windows 11 Education
Description:            Windows 11 Education
Display Name:           Windows 11 Education
Display Description:    Windows 11 Education
Directory Count:        23285
File Count:             104336
Total Bytes:            16509227097
Hard Link Bytes:        7343709159
Creation Time:          Sat Aug 06 09:27:06 2022 UTC
Last Modification Time: Sat Aug 06 09:50:55 2022 UTC
Architecture:           x86_64
Edition ID:             Education
Languages:              de-DE
Build:                  22621
WIMBoot compatible:     no

Index:                  2
Name:                   Windows 11 Education N
Description:            Windows 11 Education N
Display Name:           Windows 11 Education N
Display Description:    Windows 11 Education N
Directory Count:        22586
File Count:             99181
Total Bytes:            15856937140
Hard Link Bytes:        7073218382
Creation Time:          Sat Aug 06 09:29:32 2022 UTC
Last Modification Time: Sat Aug 06 09:51:15 2022 UTC
Architecture:           x86_64
Edition ID:             EducationN
Languages:              de-DE
Build:                  22621
WIMBoot compatible:     no

)");

// Debian's wimlib-imagex info on a two-image WIM captured from a small folder.
const std::wstring kCapturedHere = crlf(
    LR"(WIM Information:
----------------
Path:           install.wim
GUID:           0xf88336c75ab81371fa89f803ee980003
Version:        68864
Image Count:    2
Compression:    LZX
Chunk Size:     32768 bytes
Part Number:    1/1
Boot Index:     0
Size:           101876 bytes
Attributes:     Relative path junction

Available Images:
-----------------
Index:                  1
Name:                   Windows 10 Pro
Description:            Windows 10 Pro
Directory Count:        3
File Count:             2
Total Bytes:            100006
Hard Link Bytes:        0
Creation Time:          Sat Dec 12 17:26:14 2026 UTC
Last Modification Time: Sat Dec 12 17:26:14 2026 UTC
WIMBoot compatible:     no

Index:                  2
Name:                   Windows 10 Home
Description:            Windows 10 Home edition
Directory Count:        3
File Count:             2
Total Bytes:            100006
Hard Link Bytes:        0
Creation Time:          Sat Dec 12 17:26:14 2026 UTC
Last Modification Time: Sat Dec 12 17:26:14 2026 UTC
WIMBoot compatible:     no

)");

// Replaces only the first match and returns the text unchanged when there is none. A case whose
// search text is mistyped would quietly test the unmodified reply.
std::wstring replaced(std::wstring text, std::wstring_view from, std::wstring_view to) {
  const std::size_t at = text.find(from);
  if (at != std::wstring::npos) text.replace(at, from.size(), to);
  return text;
}

// The value columns start at 24: "Name:" is followed by 19 spaces, of which
// 18 stay; "Description:" by 12, "Display Name:" by 11, "Display
// Description:" by 4, and they all stay.
const std::wstring kNameSpaces(18, L' ');
const std::wstring kDescriptionSpaces(12, L' ');
const std::wstring kDisplayNameSpaces(11, L' ');
const std::wstring kDisplayDescriptionSpaces(4, L' ');

TEST(ParseEditions, ReadsEveryBlockOfRealOutput) {
  struct Case {
    const char* what;
    std::wstring reply;
    std::vector<ImageEdition> editions;
  };
  // The expected names and descriptions keep the spaces between the colon and the value. A
  // "Windows 11" anywhere in the reply switches every block to the Display fields. "none" as an
  // index reads as 0, so that block is skipped. A missing Total Bytes or an unterminated name
  // stops the parse but keeps the earlier editions. Error text and empty input give no editions.
  const Case cases[] = {
      {"Windows 10",
       kWindows10,
       {{1, kNameSpaces + L"Windows 10 Pro N", kDescriptionSpaces + L"Windows 10 Pro N", 13147213334},
        {2, kNameSpaces + L"Windows 10 Home N", kDescriptionSpaces + L"Windows 10 Home N", 13119745008}}},
      {"Windows 11 takes the display labels",
       kWindows11,
       {{1, kDisplayNameSpaces + L"Windows 11 Education", kDisplayDescriptionSpaces + L"Windows 11 Education",
         16509227097},
        {2, kDisplayNameSpaces + L"Windows 11 Education N", kDisplayDescriptionSpaces + L"Windows 11 Education N",
         15856937140}}},
      {"captured here",
       kCapturedHere,
       {{1, kNameSpaces + L"Windows 10 Pro", kDescriptionSpaces + L"Windows 10 Pro", 100006},
        {2, kNameSpaces + L"Windows 10 Home", kDescriptionSpaces + L"Windows 10 Home edition", 100006}}},
      {"thousands separators are removed",
       replaced(kWindows10, L"13147213334", L"13,147,213,334"),
       {{1, kNameSpaces + L"Windows 10 Pro N", kDescriptionSpaces + L"Windows 10 Pro N", 13147213334},
        {2, kNameSpaces + L"Windows 10 Home N", kDescriptionSpaces + L"Windows 10 Home N", 13119745008}}},
      {"a later block that mentions Windows 11 switches the earlier ones too",
       replaced(kWindows10, L"Display Name:           Windows 10 Home N", L"Display Name:           Windows 11 Home N"),
       {{1, kDisplayNameSpaces + L"Windows 10 Pro N", kDisplayDescriptionSpaces + L"Windows 10 Pro N", 13147213334},
        {2, kDisplayNameSpaces + L"Windows 11 Home N", kDisplayDescriptionSpaces + L"Windows 10 Home N", 13119745008}}},
      {"a block with index 0 is skipped",
       replaced(kWindows10, L"Index:                  1", L"Index:                  none"),
       {{2, kNameSpaces + L"Windows 10 Home N", kDescriptionSpaces + L"Windows 10 Home N", 13119745008}}},
      {"a block without Total Bytes ends the parse, keeping the editions before it",
       replaced(kWindows10, L"Total Bytes:            13119745008", L"Bytes:            13119745008"),
       {{1, kNameSpaces + L"Windows 10 Pro N", kDescriptionSpaces + L"Windows 10 Pro N", 13147213334}}},
      {"a name without its line end ends the parse",
       kCapturedHere.substr(0, kCapturedHere.find(L"Windows 10 Home") + 15),
       {{1, kNameSpaces + L"Windows 10 Pro", kDescriptionSpaces + L"Windows 10 Pro", 100006}}},
      {"the tool's error", crlf(L"[ERROR] Can't open \"e:\\sources\\install.wim\" read-only: No such file\n"), {}},
      {"nothing", L"", {}},
  };
  // Each case compares the whole vector, so a wrong count, order or field fails under its label.
  for (const Case& c : cases) {
    EXPECT_EQ(parseEditions(c.reply), c.editions) << c.what;
  }
}

// The reader trims every burst, so a line end at a burst's edge is lost and
// the two lines run together.
TEST(ParseEditions, AValueWhoseLineEndWasLostRunsIntoTheNextLine) {
  std::wstring reply = kCapturedHere;
  // The first block's name line loses its CRLF; Name is not checked here, since this image has no
  // Display Name.
  reply = replaced(reply, L"Windows 10 Pro\r\nDirectory Count:", L"Windows 10 ProDirectory Count:");
  // The Total Bytes line loses its CRLF too, yet the number still reads as 100006 because digits
  // stop at the first letter.
  reply = replaced(reply, L"Total Bytes:            100006\r\nHard", L"Total Bytes:            100006Hard");
  // The description, which runs to the next line end, absorbs the Directory Count text after it.
  // The second block is untouched.
  const std::vector<ImageEdition> expected = {
      {1, kNameSpaces + L"Windows 10 Pro", kDescriptionSpaces + L"Windows 10 ProDirectory Count:        3", 100006},
      {2, kNameSpaces + L"Windows 10 Home", kDescriptionSpaces + L"Windows 10 Home edition", 100006},
  };
  EXPECT_EQ(parseEditions(reply), expected);
}

// An answer cut anywhere (a tool that died, a reply taken too early) never
// reads past its end and gives the editions before the cut, unchanged.
TEST(ParseEditions, EveryPrefixOfARealAnswerGivesAPrefixOfItsEditions) {
  // Only the two larger captures are cut at every length, from empty to whole.
  for (const std::wstring* reply : {&kWindows10, &kWindows11}) {
    const std::vector<ImageEdition> all = parseEditions(*reply);
    for (std::size_t length = 0; length <= reply->size(); ++length) {
      // The prefix is a string_view over the capture, so any read past the cut would run into the
      // rest of the real text.
      const std::vector<ImageEdition> some = parseEditions(std::wstring_view(*reply).substr(0, length));
      ASSERT_LE(some.size(), all.size()) << length;
      // Every prefix gives a leading run of the full result, with equal fields, never a partly
      // filled edition.
      ASSERT_TRUE(std::equal(some.begin(), some.end(), all.begin())) << length;
    }
  }
}

TEST(ParseEditions, LargeNumbersStayAtTheLargestValue) {
  // Separators are removed before the number is read, and the index and the byte count both exceed
  // their ranges.
  const std::wstring reply =
      crlf(L"Index: 99999999999\nName: x\nDescription: y\nTotal Bytes: 99,999,999,999,999,999,999\n");
  const auto editions = parseEditions(reply);
  ASSERT_EQ(editions.size(), 1u);
  // The index stops at the largest 32-bit int and the byte count at the largest 64-bit signed
  // value.
  EXPECT_EQ(editions[0].index, 2147483647);
  EXPECT_EQ(editions[0].totalBytes, 9223372036854775807LL);
}

TEST(InfoCommand, IsTheToolsInfoCommandFollowedByTheSuccessEcho) {
  const std::wstring command = infoCommandLine(L"C:\\Program Files\\Velmora", L"e:\\sources\\install.wim");
  // The tool path is the folder plus wimlib-imagex.exe, and it and the image path are both quoted.
  // The success echo is chained with &&, so it only runs when the tool succeeds. The line ends in
  // a newline.
  EXPECT_EQ(command,
            L"\"C:\\Program Files\\Velmora\\wimlib-imagex.exe\" info \"e:\\sources\\install.wim\" && echo operation "
            L"completed successfully.\n");
}

TEST(InfoCommand, TheInterpretersEchoIsRemovedSoItsSuccessTextDoesNotCount) {
  const std::wstring command = infoCommandLine(L"C:\\V", L"e:\\install.wim");
  // Stands in for the interpreter echoing the typed command: the command without its newline,
  // followed by CRLF.
  const std::wstring echo = command.substr(0, command.size() - 1) + L"\r\n";

  std::wstring alone = echo;  // the echo in a burst of its own: all of it goes
  removeEchoedCommand(alone, command);
  EXPECT_EQ(alone, L"");

  // With output behind it: the position of the echoed success text plus the
  // command's length, which reaches a little into the tool's header.
  std::wstring joined = echo + kCapturedHere + L"operation completed successfully.";
  // The cut is where the echoed "echo operation" starts plus the whole command's length, which
  // overshoots the echo's end.
  removeEchoedCommand(joined, command);
  const std::size_t removed = echo.find(L"echo operation") + command.size();
  EXPECT_EQ(joined, (echo + kCapturedHere).substr(removed) + L"operation completed successfully.");
  // The overshoot only eats into the header, so both edition blocks survive.
  EXPECT_EQ(parseEditions(joined).size(), 2u);

  std::wstring unechoed = kCapturedHere + L"operation completed successfully.";  // Wine's cmd
  // Without an echo, nothing is removed and the tool's success line stays.
  removeEchoedCommand(unechoed, command);
  EXPECT_EQ(unechoed, kCapturedHere + L"operation completed successfully.");
}

TEST(InstallFileInfoArgument, OneElementPerImageWithItsEditionsOrUndefined) {
  // An empty image list gives an undefined value, not an empty array.
  EXPECT_TRUE(installFileInfoArgument({}).isUndefined());
  const std::vector<InstallImage> images = {
      {L"c:\\t\\zidTempDir\\sources\\install.wim", {{1, L" Pro", L" Pro edition", 13147213334}, {3, L"", L"", 0}}},
      {L"c:\\t\\zidTempDir\\sources\\install.esd", {}},
  };
  // Shorthand for building string values in the expected tree.
  const auto s = [](const wchar_t* text) { return ScriptValue::string(text); };
  // Each image becomes [path, editions], where the editions are undefined when the list is empty.
  // Each edition becomes [integer index, name, description, total bytes as decimal text], so
  // 13147213334 stays exact as a string.
  const ScriptValue expected = ScriptValue::array({
      ScriptValue::array(
          {s(L"c:\\t\\zidTempDir\\sources\\install.wim"),
           ScriptValue::array({
               ScriptValue::array({ScriptValue::integer(1), s(L" Pro"), s(L" Pro edition"), s(L"13147213334")}),
               ScriptValue::array({ScriptValue::integer(3), s(L""), s(L""), s(L"0")}),
           })}),
      ScriptValue::array({s(L"c:\\t\\zidTempDir\\sources\\install.esd"), ScriptValue()}),
  });
  EXPECT_EQ(installFileInfoArgument(images), expected);
}

}  // namespace
}  // namespace velmora
