#include "console/console_runner_win32.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "common/handle_win32.h"
#include "common/text.h"
#include "console/console_text.h"

namespace velmora {

namespace {

constexpr DWORD kReadSize = 1023;         // bytes per read
constexpr DWORD kReaderPauseMs = 100;     // before each pass, between passes and between reads of one burst
constexpr ULONGLONG kReaderEndMs = 5000;  // how long close() tries to end the reader
constexpr char kExitCommand[] = "Exit\n";
constexpr DWORD kTreeEndWaitMs = 5000;  // how long endProcessTree() waits for the processes to be gone
constexpr DWORD kTreeEndPollMs = 20;

// What the reader thread shares with its runner. The thread holds a reference
// of its own, so the state outlives a reader that close() could not end.
struct ReaderShared {
  UniqueFileHandle outputRead;  // our non-inheritable duplicate of the output pipe's read end
  UniqueHandle wake;            // set when the reader must stop: ends its pauses at once
  std::atomic<int> stop{0};

  std::mutex lock;      // guards the two fields below
  std::wstring output;  // published and not yet taken
  bool closed = false;  // set by close(): nothing is published after it

  bool stopRequested() const { return stop.load() != 0; }

  // The reader's pause; true when it should stop instead of going on.
  bool pauseUntilStop() {
    if (stopRequested()) return true;
    return WaitForSingleObject(wake.get(), kReaderPauseMs) == WAIT_OBJECT_0 || stopRequested();
  }

  void publish(const std::wstring& text) {
    std::lock_guard<std::mutex> guard(lock);
    if (!closed) output += text;
  }
};

// One burst: a read, then more reads while each fills the whole buffer and
// more is waiting. Trimmed at both ends and published as one text.
void readOnePass(ReaderShared& shared) {
  if (shared.pauseUntilStop()) return;
  std::string burst;
  char buffer[kReadSize];
  for (;;) {
    if (shared.stopRequested()) break;
    DWORD count = 0;
    // Blocks until the child writes; close() cancels it.
    if (!ReadFile(shared.outputRead.get(), buffer, kReadSize, &count, nullptr) || count == 0) break;
    appendReadBytes(burst, buffer, count);
    if (count < kReadSize) break;
    if (shared.pauseUntilStop()) break;
    // Why: a burst of exactly a multiple of the buffer would otherwise block
    // the next read until the child speaks again, holding back a prompt that
    // has already arrived.
    DWORD waiting = 0;
    if (!PeekNamedPipe(shared.outputRead.get(), nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0) break;
  }
  const std::string_view text = trimConsoleSpace(burst);
  if (!text.empty()) shared.publish(fromAnsi(text));
}

DWORD WINAPI readerMain(void* parameter) {
  const std::unique_ptr<std::shared_ptr<ReaderShared>> owned(static_cast<std::shared_ptr<ReaderShared>*>(parameter));
  ReaderShared& shared = **owned;
  while (!shared.stopRequested()) {
    readOnePass(shared);
    if (shared.pauseUntilStop()) break;
  }
  return 0;
}

// A duplicate of `handle` in this process that children do not inherit.
bool duplicateUninheritable(const UniqueFileHandle& handle, UniqueFileHandle& duplicate) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle.get(), GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return false;
  }
  duplicate.reset(copy);
  return true;
}

}  // namespace

struct Win32ConsoleRunner::State {
  std::shared_ptr<ReaderShared> reader = std::make_shared<ReaderShared>();
  UniqueFileHandle inputWrite;      // non-inheritable duplicate of the input pipe's write end
  UniqueFileHandle outputWriteEnd;  // the child's standard output and error; held until close
  UniqueHandle process;
  UniqueHandle primaryThread;
  // The job object holding the child and everything it starts; empty when
  // the system refused one. Kept after close, for endProcessTree().
  UniqueHandle job;
  UniqueHandle processForTree;  // the child's handle, kept after close for the same reason
  DWORD processId = 0;
  UniqueHandle readerThread;
  bool closed = false;

  // Starts the child and its reader. On failure every handle made so far is
  // closed and `error` holds the failing call's last error.
  bool startChild(const std::wstring& commandLine, DWORD& error);
  bool startReader();
  void endReader();
};

bool Win32ConsoleRunner::State::startChild(const std::wstring& commandLine, DWORD& error) {
  if (closed) {
    error = ERROR_INVALID_HANDLE;
    return false;
  }
  if (!fitsCommandLineBuffer(commandLine)) {
    error = ERROR_BAD_LENGTH;
    return false;
  }
  const auto failed = [&error] {
    error = GetLastError();
    return false;
  };

  SECURITY_ATTRIBUTES inheritable = {};
  inheritable.nLength = sizeof inheritable;
  inheritable.bInheritHandle = TRUE;

  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return failed();
  UniqueFileHandle outputReadEnd(readEnd);
  UniqueFileHandle outputWriteEndOfChild(writeEnd);
  UniqueFileHandle outputRead;
  if (!duplicateUninheritable(outputReadEnd, outputRead)) return failed();
  outputReadEnd.reset();

  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return failed();
  UniqueFileHandle inputReadEnd(readEnd);
  UniqueFileHandle inputWriteEnd(writeEnd);
  UniqueFileHandle inputWriteOwn;
  if (!duplicateUninheritable(inputWriteEnd, inputWriteOwn)) return failed();
  inputWriteEnd.reset();

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = inputReadEnd.get();
  startup.hStdOutput = outputWriteEndOfChild.get();
  startup.hStdError = outputWriteEndOfChild.get();

  wchar_t buffer[kCommandLineCapacity] = {};
  std::copy(commandLine.begin(), commandLine.end(), buffer);
  PROCESS_INFORMATION info = {};
  // Why suspended: the child joins its job before it can start a process of
  // its own, so nothing it starts escapes the job.
  if (!CreateProcessW(nullptr, buffer, nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup, &info)) {
    return failed();
  }
  process.reset(info.hProcess);
  primaryThread.reset(info.hThread);
  processId = info.dwProcessId;
  job.reset(CreateJobObjectW(nullptr, nullptr));
  // A job can be refused (an older system where this process already runs
  // in a job of its own); the child then runs without one.
  if (job && !AssignProcessToJobObject(job.get(), process.get())) job.reset();
  HANDLE processCopy = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), process.get(), GetCurrentProcess(), &processCopy, 0, FALSE,
                      DUPLICATE_SAME_ACCESS)) {
    processForTree.reset(processCopy);
  }
  ResumeThread(primaryThread.get());

  // Why: the child holds its own copy of its input. Ours would keep the pipe
  // open after the child has gone, so writes would pile up instead of failing.
  inputReadEnd.reset();
  inputWrite = std::move(inputWriteOwn);
  outputWriteEnd = std::move(outputWriteEndOfChild);
  reader->outputRead = std::move(outputRead);

  if (!startReader()) {
    error = GetLastError();
    // Without a reader nothing would ever be seen: end the child's input so
    // that it ends, and report the failure.
    inputWrite.reset();
    return false;
  }
  return true;
}

bool Win32ConsoleRunner::State::startReader() {
  if (readerThread) return true;
  reader->wake.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!reader->wake) return false;
  {
    std::lock_guard<std::mutex> guard(reader->lock);
    reader->output.clear();
  }
  auto* parameter = new std::shared_ptr<ReaderShared>(reader);
  HANDLE thread = CreateThread(nullptr, 0, readerMain, parameter, 0, nullptr);
  if (!thread) {
    delete parameter;
    return false;
  }
  readerThread.reset(thread);
  return true;
}

void Win32ConsoleRunner::State::endReader() {
  reader->stop = 1;
  if (reader->wake) SetEvent(reader->wake.get());
  if (!readerThread) return;
  // Why: a reader blocked in ReadFile on a silent child (or on one that has
  // ended: we hold the output pipe's write end) only returns when its read is
  // cancelled. A cancel that lands just before the read begins is lost, so it
  // is repeated until the thread has ended.
  const ULONGLONG deadline = GetTickCount64() + kReaderEndMs;
  bool ended = false;
  for (;;) {
    CancelSynchronousIo(readerThread.get());
    if (WaitForSingleObject(readerThread.get(), 5) != WAIT_TIMEOUT) {
      ended = true;
      break;
    }
    if (GetTickCount64() >= deadline) break;
  }
  readerThread.reset();
  // A reader that did not end keeps its state and its pipe handle alive
  // through its own reference; it can no longer publish anything.
  if (ended) reader->outputRead.reset();
}

Win32ConsoleRunner::Win32ConsoleRunner() : m_state(std::make_unique<State>()) {}

Win32ConsoleRunner::~Win32ConsoleRunner() { close(); }

bool Win32ConsoleRunner::open(const std::wstring& commandLine) {
  if (m_state->processId != 0) return true;
  DWORD error = ERROR_SUCCESS;
  const bool started = m_state->startChild(commandLine, error);
  if (!started) SetLastError(error);
  return started;
}

void Win32ConsoleRunner::send(std::string_view bytes) {
  if (!m_state->inputWrite || bytes.empty()) return;
  DWORD written = 0;
  WriteFile(m_state->inputWrite.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring Win32ConsoleRunner::takeOutput() {
  ReaderShared& reader = *m_state->reader;
  std::lock_guard<std::mutex> guard(reader.lock);
  std::wstring taken;
  taken.swap(reader.output);
  return taken;
}

bool Win32ConsoleRunner::childEnded() {
  const State& state = *m_state;
  if (state.closed || !state.process) return true;
  return WaitForSingleObject(state.process.get(), 0) != WAIT_TIMEOUT;
}

void Win32ConsoleRunner::requestStop() {
  ReaderShared& reader = *m_state->reader;
  reader.stop = 1;
  if (reader.wake) SetEvent(reader.wake.get());
}

bool Win32ConsoleRunner::endProcessTree() {
  State& state = *m_state;
  if (state.processId == 0) return true;
  if (state.job) {
    TerminateJobObject(state.job.get(), 1);
  } else if (state.processForTree) {
    TerminateProcess(state.processForTree.get(), 1);
  }
  const ULONGLONG deadline = GetTickCount64() + kTreeEndWaitMs;
  for (;;) {
    bool running = false;
    if (state.job) {
      JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
      if (QueryInformationJobObject(state.job.get(), JobObjectBasicAccountingInformation, &accounting,
                                    sizeof accounting, nullptr)) {
        running = accounting.ActiveProcesses != 0;
      }
    }
    if (state.processForTree && WaitForSingleObject(state.processForTree.get(), 0) == WAIT_TIMEOUT) running = true;
    if (!running) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(kTreeEndPollMs);
  }
}

void Win32ConsoleRunner::close() {
  State& state = *m_state;
  if (state.closed) return;
  state.closed = true;
  state.endReader();
  {
    std::lock_guard<std::mutex> guard(state.reader->lock);
    state.reader->closed = true;
    state.reader->output.clear();
  }
  state.process.reset();
  state.primaryThread.reset();
  if (state.inputWrite) {
    DWORD written = 0;
    WriteFile(state.inputWrite.get(), kExitCommand, sizeof kExitCommand - 1, &written, nullptr);
  }
  state.inputWrite.reset();
  state.outputWriteEnd.reset();
}

unsigned long Win32ConsoleRunner::processId() const { return m_state->processId; }

namespace {
class SystemConsoleRunners final : public ConsoleRunnerFactory {
 public:
  std::unique_ptr<ConsoleRunner> createRunner() override { return std::make_unique<Win32ConsoleRunner>(); }
};
}  // namespace

ConsoleRunnerFactory& systemConsoleRunners() {
  static SystemConsoleRunners factory;
  return factory;
}

}  // namespace velmora
