#include "image/install_info.h"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "common/text.h"
#include "console/console_text.h"
#include "console/console_waits.h"
#include "console/runner_lease.h"
#include "image/edition_list.h"
#include "image/iso_extraction.h"
#include "log/program_log.h"

namespace velmora {

namespace {

using namespace std::chrono_literals;

constexpr auto kExtractorPoll = 200ms;
constexpr std::size_t kExtractorReplyLimit = 500;  // characters kept of the extractor's output...
constexpr std::size_t kExtractorReplyDrop = 300;   // ...by dropping this many from its start
constexpr auto kInfoPoll = 500ms;
constexpr auto kPauseBeforeResult = 1000ms;
// Polls still made after a child has ended, for output it printed just before.
constexpr int kPollsAfterChildEnded = 5;
// Quiet polls allowed while waiting for the interpreter's prompt.
constexpr int kPromptIdleLimit = 10;
// The info command reads only an image's header and description: five
// silent minutes mean it is stuck, and the image is given up.
constexpr int kInfoIdleLimit = 600;

void logWide(const std::wstring& text) { logDebug("%s\n", toAnsi(text).c_str()); }

enum class InfoAnswer { kSucceeded, kFailed, kNoMarker };

class InstallInfoRun {
 public:
  InstallInfoRun(const InstallInfoServices& services, const std::wstring& installPath)
      : m_services(services), m_installPath(installPath) {}

  void run();
  bool finalNotificationSent() const { return m_finalSent; }
  void reportFailure(FindInstallFileFailCode code);

 private:
  std::optional<std::vector<InstallImage>> extractFromIso();
  std::optional<FindInstallFileFailCode> waitForExtractor(ConsoleRunner& extractor);
  void ClearExtractionFolder(const std::wstring& folder);
  std::vector<InstallImage> CollectInstallImages(const std::wstring& folder);
  void ListEditions(std::vector<InstallImage> images);
  InfoAnswer waitForInfoAnswer(ConsoleRunner& cmd, const std::wstring& commandLine, std::wstring& reply);

  const InstallInfoServices& m_services;
  const std::wstring m_installPath;
  std::wstring m_programFolder;
  bool m_finalSent = false;
};

void InstallInfoRun::run() {
  m_programFolder = m_services.system.programFolder();
  const int mark = isoMark(m_installPath);
  logDebug("--------------------Start get install info thread! iFind:%d----------------\n", mark);
  if (mark < 1) {
    ListEditions({InstallImage{m_installPath, {}}});
    return;
  }
  if (auto images = extractFromIso()) ListEditions(std::move(*images));
}

void InstallInfoRun::reportFailure(FindInstallFileFailCode code) {
  if (code != FindInstallFileFailCode::kNotRecognized) m_finalSent = true;
  m_services.notifier.callScript("FindInstallFileFail", {ScriptValue::integer(static_cast<int>(code))});
}

std::optional<std::vector<InstallImage>> InstallInfoRun::extractFromIso() {
  InstallInfoSystem& system = m_services.system;
  const std::wstring tempPath = system.tempPath();
  system.endProcess(L"dism.exe");
  const std::uint64_t isoSize = system.fileSize(m_installPath);

  DiskInventory disks;
  {
    std::lock_guard<std::mutex> guard(m_services.diskList.lock);
    disks = m_services.diskList.disks;
  }
  const ExtractionFolder extraction = chooseExtractionFolder(tempPath, m_installPath, isoSize, disks);
  if (extraction.movedToIsoDrive) {
    logDebug("Insufficient storage space\xA3\xBA%s \n", toAnsi(tempPath + L"zidTempDir").c_str());
  }
  const std::wstring& folder = extraction.folder;
  ClearExtractionFolder(folder);

  const std::wstring commandLine = extractorCommandLine(m_programFolder, m_installPath, folder);
  RunnerLease extractor(m_services.runners.createRunner());
  std::optional<FindInstallFileFailCode> failure = FindInstallFileFailCode::kExtractorError;
  if (extractor->open(commandLine)) {
    failure = waitForExtractor(*extractor);
  } else {
    logLess("FindInstallFileFail: Console.exe could not be started: %s", toAnsi(commandLine).c_str());
  }
  if (failure) {
    reportFailure(*failure);
    return std::nullopt;
  }
  return CollectInstallImages(folder);
}

// Polls the extractor until its output says how the extraction went: none
// when it finished (after reporting "not recognized", if it said so), else
// the failure to report.
std::optional<FindInstallFileFailCode> InstallInfoRun::waitForExtractor(ConsoleRunner& extractor) {
  Clock& clock = m_services.clock;
  std::wstring reply;
  int pollsAfterEnd = 0;
  for (;;) {
    clock.sleepFor(kExtractorPoll);
    const std::wstring text = extractor.takeOutput();
    if (text.empty()) {
      if (extractor.childEnded() && ++pollsAfterEnd >= kPollsAfterChildEnded) {
        logLess("FindInstallFileFail: Console.exe ended without a result \n");
        return FindInstallFileFailCode::kExtractorError;
      }
      continue;
    }
    pollsAfterEnd = 0;
    reply += text;
    logWide(reply);
    // Why: the markers are looked for before the reply is cut to its tail,
    // so a marker early in a long burst is not dropped unseen.
    const ExtractorVerdict verdict = judgeExtractorOutput(reply);
    if (reply.size() > kExtractorReplyLimit) reply.erase(0, kExtractorReplyDrop);
    switch (verdict) {
      case ExtractorVerdict::kPending:
        continue;
      case ExtractorVerdict::kNotRecognized:
        reportFailure(FindInstallFileFailCode::kNotRecognized);
        return std::nullopt;
      case ExtractorVerdict::kNoFiles:
        logLess("FindInstallFileFail: No files to process \n");
        return FindInstallFileFailCode::kNoFilesToProcess;
      case ExtractorVerdict::kCannotDelete:
        logLess("FindInstallFileFail: ERROR: Can not delete output file \n");
        return FindInstallFileFailCode::kCannotDeleteOutput;
      case ExtractorVerdict::kCannotSetLength:
        logLess("ERROR: Can not set length for output file \n");
        return FindInstallFileFailCode::kCannotSetLength;
      case ExtractorVerdict::kError:
        return FindInstallFileFailCode::kExtractorError;
      case ExtractorVerdict::kDone:
        return std::nullopt;
    }
  }
}

void InstallInfoRun::ClearExtractionFolder(const std::wstring& folder) {
  for (const FileEntry& file : m_services.system.listFilesRecursive(folder)) {
    m_services.system.deleteFile(file.directory + L"\\" + file.name);
  }
}

std::vector<InstallImage> InstallInfoRun::CollectInstallImages(const std::wstring& folder) {
  std::vector<InstallImage> images;
  for (const FileEntry& file : m_services.system.listFilesRecursive(folder)) {
    if (isInstallImageName(file.name)) images.push_back(InstallImage{file.directory + L"\\" + file.name, {}});
  }
  return images;
}

void InstallInfoRun::ListEditions(std::vector<InstallImage> images) {
  Clock& clock = m_services.clock;
  RunnerLease cmd(m_services.runners.createRunner());
  if (!cmd->open(L"cmd.exe")) logLess("ListEditions: cmd.exe could not be started\n");
  cmd->send("chcp 437\n");

  ScriptValue argument;
  std::wstring reply;
  // Why: Wine's cmd runs only the first of several lines that reach it in
  // one read, so each line waits until the interpreter is back at its
  // prompt: after its banner and the code page's answer first.
  int promptsBeforeNext = 2;
  for (InstallImage& image : images) {
    if (!waitForCmdPrompt(*cmd, reply, kInfoPoll, promptsBeforeNext, kPromptIdleLimit, clock)) {
      logDebug("ListEditions: no prompt before the next command\n");
    }
    promptsBeforeNext = 1;

    const std::wstring commandLine = infoCommandLine(m_programFolder, image.path);
    cmd->send(toAnsi(commandLine));
    logWide(commandLine);
    reply.clear();
    const InfoAnswer answer = waitForInfoAnswer(*cmd, commandLine, reply);
    logWide(reply);
    if (answer == InfoAnswer::kSucceeded) image.editions = parseEditions(reply);
    argument.append(installImageElement(image));
  }

  clock.sleepFor(kPauseBeforeResult);
  cmd->requestStop();
  clock.sleepFor(kPauseBeforeResult);
  m_services.source.replaceImages(images);
  m_finalSent = true;
  m_services.notifier.callScript("InstallFileInfo", {argument});
}

// Polls the info command's answer until it shows the success line, the
// failure text, or the interpreter's next prompt without either (a tool that
// failed in a way of its own: the image gets no editions). An interpreter
// that has ended, or five minutes without a word, end the wait too.
InfoAnswer InstallInfoRun::waitForInfoAnswer(ConsoleRunner& cmd, const std::wstring& commandLine, std::wstring& reply) {
  int quietPolls = 0;
  int pollsAfterEnd = 0;
  for (;;) {
    m_services.clock.sleepFor(kInfoPoll);
    const std::wstring text = cmd.takeOutput();
    if (text.empty()) {
      if (cmd.childEnded() && ++pollsAfterEnd >= kPollsAfterChildEnded) {
        logLess("ListEditions: cmd.exe ended without an answer\n");
        return InfoAnswer::kNoMarker;
      }
      if (++quietPolls >= kInfoIdleLimit) {
        logLess("ListEditions: no answer from the info command for five minutes\n");
        return InfoAnswer::kNoMarker;
      }
      continue;
    }
    quietPolls = 0;
    pollsAfterEnd = 0;
    reply += text;
    removeEchoedCommand(reply, commandLine);
    if (reply.find(kInfoSucceeded) != std::wstring::npos) return InfoAnswer::kSucceeded;
    if (reply.find(kInfoFailed) != std::wstring::npos) return InfoAnswer::kFailed;
    if (endsWithCmdPrompt(reply)) {
      logLess("ListEditions: the info command ended without its success line\n");
      return InfoAnswer::kNoMarker;
    }
  }
}

}  // namespace

void InstallInfoThread(const InstallInfoServices& services, const std::wstring& installPath) {
  InstallInfoRun run(services, installPath);
  try {
    run.run();
  } catch (const ScriptError& error) {
    logLess("InstallInfoThread ended: the page failed: %s\n", error.what());
  } catch (const std::exception& error) {
    logLess("InstallInfoThread failed: %s\n", error.what());
    // The page waits on its loading overlay for one of the two results.
    if (!run.finalNotificationSent()) {
      try {
        run.reportFailure(FindInstallFileFailCode::kExtractorError);
      } catch (const std::exception&) {
      }
    }
  }
}

void runInstallInfo(const InstallInfoServices& services, const std::wstring& path) {
  const std::wstring installPath = normalizeInstallPath(path);
  services.source.setInstallPath(installPath);
  InstallInfoThread(services, installPath);
}

void startInstallInfo(const InstallInfoServices& services, const std::wstring& path) {
  const std::wstring installPath = normalizeInstallPath(path);
  services.source.setInstallPath(installPath);
  std::thread([services, installPath] { InstallInfoThread(services, installPath); }).detach();
}

}  // namespace velmora
