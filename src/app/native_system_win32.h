// NativeSystem on Windows: the version numbers from ntdll, the processor
// architecture, the program's version resource and the log-file operations.
#pragma once

#include "app/native_call_table.h"

namespace velmora {

class Win32NativeSystem final : public NativeSystem {
 public:
  NtVersion ntVersion() override;
  unsigned nativeProcessorArchitecture() override;
  std::optional<std::string> programFileVersion() override;
  int writeHtmlLog(const std::wstring& text) override;
  int copyLogfile(const std::wstring& folder) override;
  int openLogFilePath() override;
  MachineInfo machineInfo() override;
  std::wstring programFolder() override;
  int openFolder(const std::wstring& path) override;
  std::wstring selectFile(const std::wstring& filter) override;
  bool programItemExists(const std::wstring& name, bool folder) override;
};

}  // namespace velmora
