// The install info worker on real images under Wine: ISO files made with
// xorriso, WIM files made with Debian's wimtools, the real 7-Zip extractor as
// Console.exe and a double of wimlib-imagex.exe that answers with what the
// real tool printed for the same images (the folders image-layout and
// image-fixture beside this test, made by tests/tools/make-image-fixtures). The program's
// folder is the test layout; the temporary path is a folder of the test's
// own; the real cmd.exe, pipes, file listing and deletion are used.
#include "image/install_info_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/paths.h"
#include "console/console_runner_win32.h"
#include "files/file_tree.h"
#include "image/install_info.h"
#include "recording_notifier.h"
#include "temp_folder_win32.h"
#include "test_program_log.h"

namespace velmora {
namespace {

using namespace velmora::testing;

std::wstring layoutFolder() { return programFolder() + L"\\image-layout"; }
std::wstring fixture(const std::wstring& name) { return programFolder() + L"\\image-fixture\\" + name; }

// The system's calls, with the program's folder moved to a test layout.
class LayoutSystem final : public InstallInfoSystem {
 public:
  explicit LayoutSystem(std::wstring folder) : m_folder(std::move(folder)) {}
  std::wstring programFolder() override { return m_folder; }
  std::wstring tempPath() override { return system().tempPath(); }
  std::uint64_t fileSize(const std::wstring& path) override { return system().fileSize(path); }
  std::vector<FileEntry> listFilesRecursive(const std::wstring& folder) override {
    return system().listFilesRecursive(folder);
  }
  bool deleteFile(const std::wstring& path) override { return system().deleteFile(path); }
  void endProcess(const std::wstring& name) override { system().endProcess(name); }

 private:
  static InstallInfoSystem& system() { return systemInstallInfoSystem(); }
  std::wstring m_folder;
};

// Points the temporary path (TMP) at a folder of the test for its lifetime.
class ScopedTempPath {
 public:
  ScopedTempPath() {
    wchar_t previous[MAX_PATH + 1] = {};
    m_hadPrevious = GetEnvironmentVariableW(L"TMP", previous, MAX_PATH) > 0;
    m_previous = previous;
    SetEnvironmentVariableW(L"TMP", m_folder.path().c_str());
  }
  ~ScopedTempPath() { SetEnvironmentVariableW(L"TMP", m_hadPrevious ? m_previous.c_str() : nullptr); }
  ScopedTempPath(const ScopedTempPath&) = delete;
  ScopedTempPath& operator=(const ScopedTempPath&) = delete;
  std::wstring extraction() const { return m_folder.path() + L"\\zidTempDir"; }

 private:
  TempFolder m_folder;
  std::wstring m_previous;
  bool m_hadPrevious = false;
};

struct WorkerRun {
  explicit WorkerRun(std::wstring folder = layoutFolder()) : system(std::move(folder)) {}
  ScopedTempPath temp;
  LayoutSystem system;
  RecordingNotifier notifier;
  InstallSource source;
  DiskList disks;  // Wine lists no disks: the temporary drive is never found in it
  InstallInfoServices services() { return {source, disks, notifier, systemConsoleRunners(), system, systemClock()}; }
  std::vector<RecordedCall> installInfo(const std::wstring& path) {
    InstallInfoThread(services(), normalizeInstallPath(path));
    return notifier.calls();
  }
};

const std::wstring kNameSpaces(18, L' ');
const std::wstring kDescriptionSpaces(12, L' ');

ScriptValue s(const std::wstring& text) { return ScriptValue::string(text); }

// The editions of the fixtures' images, as the tool printed them.
const ScriptValue kWindows10 = ScriptValue::array({
    ScriptValue::array({ScriptValue::integer(1), s(kNameSpaces + L"Windows 10 Pro"),
                        s(kDescriptionSpaces + L"Windows 10 Pro"), s(L"100006")}),
    ScriptValue::array({ScriptValue::integer(2), s(kNameSpaces + L"Windows 10 Home"),
                        s(kDescriptionSpaces + L"Windows 10 Home edition"), s(L"100006")}),
});
const ScriptValue kWindows11 = ScriptValue::array({
    ScriptValue::array({ScriptValue::integer(1), s(std::wstring(11, L' ') + L"Windows 11 Pro (display)"),
                        s(std::wstring(4, L' ') + L"The display description"), s(L"100006")}),
});

RecordedCall installFileInfo(std::vector<ScriptValue> images) {
  ScriptValue argument;
  for (auto& image : images) argument.append(std::move(image));
  return {"InstallFileInfo", {argument}};
}

ScriptValue image(const std::wstring& path, const ScriptValue& editions) {
  return ScriptValue::array({s(path), editions});
}

TEST(InstallInfoWin32, ARealIsoGivesTheEditionsOfTheWimInside) {
  WorkerRun run;
  // Left by an earlier run: deleted before the extraction, never listed.
  const std::wstring stale = run.temp.extraction() + L"\\sources";
  ASSERT_TRUE(EnsureParentDirectory(stale + L"\\install.esd"));
  writeFileBytes(stale + L"\\install.esd", "an older image");

  const auto calls = run.installInfo(fixture(L"wim.iso"));

  EXPECT_EQ(calls, std::vector<RecordedCall>{installFileInfo({image(stale + L"\\install.wim", kWindows10)})});
  EXPECT_FALSE(fileExists(stale + L"\\install.esd"));
  EXPECT_EQ(run.source.images().size(), 1u);
  EXPECT_NE(programLogText().find("Start get install info thread! iFind:"), std::string::npos);
}

TEST(InstallInfoWin32, BothImagesOfAnIsoAreListedInTheFoldersOrder) {
  WorkerRun run;
  const auto calls = run.installInfo(fixture(L"both.iso"));

  std::vector<FileEntry> files;
  ListFilesRecursive(run.temp.extraction(), files, true);
  std::vector<ScriptValue> expected;
  for (const FileEntry& file : files) {
    expected.push_back(
        image(file.directory + L"\\" + file.name, file.name == L"install.wim" ? kWindows10 : kWindows11));
  }
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_EQ(calls, std::vector<RecordedCall>{installFileInfo(expected)});
}

TEST(InstallInfoWin32, IsosWithoutAnImage) {
  {
    WorkerRun run;  // nothing named install.* at all
    EXPECT_EQ(run.installInfo(fixture(L"none.iso")),
              (std::vector<RecordedCall>{{"FindInstallFileFail", {ScriptValue::integer(2)}}}));
  }
  {
    WorkerRun run;  // a split part is extracted, but it is no image
    run.source.replaceImages({{L"earlier.wim", {}}});
    EXPECT_EQ(run.installInfo(fixture(L"swm.iso")), std::vector<RecordedCall>{installFileInfo({})});
    EXPECT_TRUE(fileExists(run.temp.extraction() + L"\\sources\\install.swm"));
    EXPECT_TRUE(run.source.images().empty());
  }
}

// The GetInstallName row: stored in lower case with '\', the worker on a
// thread of its own, and an image path goes straight to the info command. No
// drive E: here: the double answers as the tool does for a missing file.
TEST(InstallInfoWin32, AnImagePathTakesTheImageRoute) {
  WorkerRun run;
  startInstallInfo(run.services(), L"E:/Sources/Install.WIM");
  EXPECT_EQ(run.source.installPath(), L"e:\\sources\\install.wim");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (run.notifier.calls().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(run.notifier.calls(),
            std::vector<RecordedCall>{installFileInfo({image(L"e:\\sources\\install.wim", ScriptValue())})});
  EXPECT_FALSE(fileExists(run.temp.extraction()));  // no extraction

  std::wstring forward = fixture(L"Win10.WIM");
  std::replace(forward.begin(), forward.end(), L'\\', L'/');
  EXPECT_EQ(run.installInfo(forward).back(), installFileInfo({image(normalizeInstallPath(forward), kWindows10)}));
}

TEST(InstallInfoWin32, AFolderNamedLikeAnIsoTakesTheIsoRoute) {
  WorkerRun run;
  EXPECT_EQ(run.installInfo(fixture(L"my.iso.files\\install.wim")),
            (std::vector<RecordedCall>{{"FindInstallFileFail", {ScriptValue::integer(2)}}}));
}

TEST(InstallInfoWin32, AMissingExtractorEndsWithCodeFive) {
  TempFolder empty;
  WorkerRun run(empty.path());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run.installInfo(fixture(L"wim.iso")),
            (std::vector<RecordedCall>{{"FindInstallFileFail", {ScriptValue::integer(5)}}}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace velmora
