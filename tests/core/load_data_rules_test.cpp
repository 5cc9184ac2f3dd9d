/*
 * Checks how resolveLoadUrl sorts a URL into an archive item, a resource, a discard or one left to
 * the engine, and which name and type it takes from it; the prefixes must match in case.
 */
#include "app/load_data_rules.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Kind = LoadTarget::Kind;

TEST(LoadDataRules, ResolvesEachUrlForm) {
  struct Case {
    const wchar_t* url;
    Kind kind;
    const wchar_t* name;
    bool htmlType;
    const wchar_t* typeName;
  };
  const Case cases[] = {
      {L"this://app/index.html", Kind::ArchiveItem, L"index.html", false, L""},
      {L"this://app///index.html", Kind::ArchiveItem, L"index.html", false, L""},
      {L"this://app/tis/en.tis", Kind::ArchiveItem, L"tis/en.tis", false, L""},
      {L"this://app/", Kind::Discard, L"", false, L""},
      {L"res:res:name", Kind::Resource, L"name", true, L""},
      {L"res://page", Kind::Resource, L"page", true, L""},
      {L"res:page", Kind::Resource, L"page", true, L""},
      {L"res:page.htm", Kind::Resource, L"page", true, L""},
      {L"res:page.HTML", Kind::Resource, L"page", true, L""},
      {L"res:logo.png", Kind::Resource, L"logo", false, L"png"},
      {L"res:archive.tar.gz", Kind::Resource, L"archive.tar", false, L"gz"},
      {L"res:", Kind::Discard, L"", false, L""},
      {L"res:res:", Kind::Discard, L"", false, L""},
      // Prefixes compare case-sensitively: these are left to the engine.
      {L"RES:page", Kind::LeaveToEngine, L"", false, L""},
      {L"This://app/index.html", Kind::LeaveToEngine, L"", false, L""},
      {L"C:\\pages\\index.html", Kind::LeaveToEngine, L"", false, L""},
      {L"file:///C:/x.css", Kind::LeaveToEngine, L"", false, L""},
  };
  for (const auto& c : cases) {
    const LoadTarget target = resolveLoadUrl(c.url);
    EXPECT_EQ(target.kind, c.kind) << c.url;
    EXPECT_EQ(target.name, c.name) << c.url;
    EXPECT_EQ(target.htmlType, c.htmlType) << c.url;
    EXPECT_EQ(target.typeName, c.typeName) << c.url;
  }
}

TEST(LoadDataRules, ResourceNamesAreCutAt260CharactersBeforeTheExtension) {
  const std::wstring longName(300, L'a');
  const LoadTarget target = resolveLoadUrl(L"res:" + longName + L".png");
  EXPECT_EQ(target.name, std::wstring(260, L'a'));
  // The name is cut to 260 characters first, so ".png" is lost and the resource counts as HTML,
  // like one with no extension.
  EXPECT_TRUE(target.htmlType);  // the extension was beyond the cut
}

}  // namespace
}  // namespace velmora
