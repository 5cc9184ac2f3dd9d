// A stand-in for wimlib-imagex.exe, which is not to be had for Windows here:
// it answers "info <image>" the way the real tool does, from what Debian's
// wimlib-imagex printed for the same image when the test fixtures were made
// (wimlib-scenarios\ beside it, see tests/tools/make-image-fixtures).
//
//   an image file     its recorded answer, found by the GUID in its header
//   a missing file    the tool's "Can't open" error, exit code 47
//   any other file    the tool's "not a WIM file" error, exit code 43
//
// It writes CRLF line ends, as the tool's text-mode output on Windows does,
// and buffers its standard output into a pipe the way the C runtime does.
//
// "apply <image> <index> <target>" replays what Debian's wimlib-imagex apply
// printed for the same image and index (<guid>-<index>.apply.txt: progress
// updates each after a bare carriage return, the last one and the lines
// after it ended by a line end, here CR LF), and puts the tree it applied
// (<guid>-<index>.tree) in place under the target. On the simulated machine
// (tests/simulation/doubles) it records each command line in
// records\wimlib-imagex.txt, and its scenario section [wimlib-imagex] may
// say:
//   errors=47,3     the first apply ends with "ERROR: Exiting with error
//                   code 47" (on standard error), the second with 3; later
//                   ones succeed
//   hang=1          after the first updates the apply goes silent for ever
//   pace=MS         a pause between progress updates
//
// Answers for an image it has no record of, or any other command, are an
// error of the test set-up (exit code 99).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "double_support_win32.h"

namespace {

constexpr DWORD kHeaderSize = 40;  // magic (8), sizes and flags (16), GUID (16)

std::wstring ownFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.rfind(L'\\'));
}

std::string narrow(const std::wstring& text) {
  const int size =
      WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(size, '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
  return bytes;
}

bool readFile(const std::wstring& path, std::string& bytes, DWORD limit = 1 << 20) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes.assign(limit, '\0');
  DWORD count = 0;
  const BOOL read = ReadFile(file, bytes.data(), limit, &count, nullptr);
  CloseHandle(file);
  bytes.resize(read ? count : 0);
  return read != FALSE;
}

// Standard output as the C runtime writes it into a pipe: buffered, one write
// per 4096 bytes and the rest at exit.
class BufferedOutput {
 public:
  explicit BufferedOutput(HANDLE handle) : m_handle(handle) {}
  ~BufferedOutput() { flush(); }
  void write(const std::string& text) {
    m_buffer += text;
    while (m_buffer.size() >= kBufferSize) {
      put(m_buffer.substr(0, kBufferSize));
      m_buffer.erase(0, kBufferSize);
    }
  }
  void flush() {
    if (!m_buffer.empty()) put(m_buffer);
    m_buffer.clear();
  }

 private:
  static constexpr std::size_t kBufferSize = 4096;
  void put(const std::string& bytes) {
    DWORD written = 0;
    WriteFile(m_handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
  HANDLE m_handle;
  std::string m_buffer;
};

// Writes the recorded answer with CRLF line ends and the given path in place
// of %PATH%: the tool's error lines to standard error, unbuffered, one line
// at a time; the rest to buffered standard output. Returns the tool's exit
// code.
int answer(const std::string& recorded, const std::string& path) {
  BufferedOutput out(GetStdHandle(STD_OUTPUT_HANDLE));
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  int code = 0;
  std::size_t start = 0;
  while (start < recorded.size()) {
    std::size_t end = recorded.find('\n', start);
    if (end == std::string::npos) end = recorded.size();
    std::string line = recorded.substr(start, end - start);
    start = end + 1;
    for (std::size_t at; (at = line.find("%PATH%")) != std::string::npos;) line.replace(at, 6, path);
    const std::string exiting = "ERROR: Exiting with error code ";
    if (line.rfind(exiting, 0) == 0) code = std::atoi(line.c_str() + exiting.size());
    line += "\r\n";
    if (line.rfind("[ERROR]", 0) == 0 || line.rfind("ERROR:", 0) == 0 || line.rfind("       ", 0) == 0) {
      out.flush();
      DWORD written = 0;
      WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    } else {
      out.write(line);
    }
  }
  return code;
}

constexpr char kTool[] = "wimlib-imagex";

void writeUnbuffered(HANDLE handle, const std::string& text) {
  DWORD written = 0;
  WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The replayed output: every LF becomes CR LF, bare CRs stay.
std::string withCrLf(const std::string& text) {
  std::string converted;
  for (const char c : text) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

void replace(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

int apply(const std::wstring& image, const std::wstring& index, const std::wstring& target) {
  namespace doubles = velmora::doubles;
  int attempt = 0;
  for (const auto& earlier : doubles::recorded(kTool)) {
    if (earlier.rfind("apply", 0) == 0) ++attempt;
  }
  std::vector<int> errors;
  const std::string planned = doubles::scenarioValue(kTool, "errors");
  for (std::size_t start = 0; start < planned.size();) {
    const auto end = planned.find(',', start);
    errors.push_back(std::atoi(planned.substr(start, end - start).c_str()));
    start = end == std::string::npos ? planned.size() : end + 1;
  }
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  const std::wstring guid = doubles::imageGuid(image);
  const std::wstring scenarios = ownFolder() + L"\\wimlib-scenarios\\" + guid + L"-" + index;
  std::string replay;
  if (guid.empty() || !readFile(scenarios + L".apply.txt", replay)) {
    writeUnbuffered(err, "\r[ERROR] Can't open \"" + narrow(image) +
                             "\" read-only: No such file or directory\r\n"
                             "ERROR: Exiting with error code 47:\r\n       Failed to open a file.\r\n");
    return 47;
  }
  replace(replay, "%PATH%", narrow(image));
  replace(replay, "%TARGET%", narrow(target));
  replay = withCrLf(replay);

  const std::size_t done = replay.find("Done applying");
  const std::string progress = replay.substr(0, done);
  const int pace = doubles::scenarioNumber(kTool, "pace", 0);
  const bool hangs = doubles::scenarioNumber(kTool, "hang", 0) != 0;
  const bool failing = attempt >= 1 && static_cast<std::size_t>(attempt) <= errors.size();
  int updates = 0;
  for (std::size_t start = 0; start < progress.size();) {
    std::size_t end = progress.find('\r', start + 1);
    if (end != std::string::npos && end + 1 < progress.size() && progress[end + 1] == '\n')
      end = progress.find('\r', end + 2);
    if (end == std::string::npos) end = progress.size();
    writeUnbuffered(out, progress.substr(start, end - start));
    start = end;
    doubles::stillAlive(kTool);
    doubles::pause(kTool, pace);
    ++updates;
    if (hangs && updates == 3) doubles::hang(kTool);
    if (failing && updates == 3) {
      const int code = errors[attempt - 1];
      writeUnbuffered(err, "\r\n[ERROR] \"" + narrow(target) +
                               "\\Windows\": Error writing data: Input/output error\r\n"
                               "ERROR: Exiting with error code " +
                               std::to_string(code) + ":\r\n       Failed to write data to a file.\r\n");
      return code;
    }
  }
  if (!doubles::copyTree(scenarios + L".tree", target)) {
    writeUnbuffered(err, "\r\nERROR: Exiting with error code 72:\r\n       Failed to write data to a file.\r\n");
    return 72;
  }
  if (done != std::string::npos) writeUnbuffered(out, replay.substr(done));
  return 0;
}

int setupError(const char* what) {
  std::fprintf(stderr, "wimlib-imagex double: %s\n", what);
  return 99;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  velmora::doubles::record(kTool, velmora::doubles::argumentText());
  if (argc == 5 && std::wstring(argv[1]) == L"apply") return apply(argv[2], argv[3], argv[4]);
  if (argc != 3 || std::wstring(argv[1]) != L"info") return setupError("only \"info <image>\" and apply are played");
  const std::wstring image = argv[2];
  const std::wstring scenarios = ownFolder() + L"\\wimlib-scenarios\\";

  std::string recorded;
  std::string header;
  std::wstring scenario = L"cannot-open.txt";
  if (readFile(image, header, kHeaderSize)) {
    scenario = L"not-a-wim.txt";
    if (header.size() == kHeaderSize && header.compare(0, 8, std::string("MSWIM\0\0\0", 8)) == 0) {
      wchar_t guid[33] = {};
      for (int i = 0; i < 16; ++i) {
        swprintf(guid + 2 * i, 3, L"%02x", static_cast<unsigned char>(header[24 + i]));
      }
      scenario = std::wstring(guid) + L".txt";
    }
  }
  if (!readFile(scenarios + scenario, recorded)) return setupError("no recorded answer for this image");
  return answer(recorded, narrow(image));
}
