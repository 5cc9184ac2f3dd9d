/*
 * Turns page values into the argument lists of the worker rows, applying each row's fallbacks.
 */
#include "app/worker_arguments.h"

#include "image/install_source.h"

namespace velmora {

std::vector<std::wstring> makeWinToGoArguments(const ScriptValue& path, const ScriptValue& position,
                                               const ScriptValue& disk) {
  const std::int32_t positionNumber = position.intOr(0);
  // Position 2 with a non-integer disk gives [path, "2", "2", "0"]; the last element is always
  // "0".
  const std::int32_t diskNumber = disk.intOr(positionNumber);
  return {path.text(), std::to_wstring(positionNumber), std::to_wstring(diskNumber), L"0"};
}

std::vector<std::wstring> makePEArguments(const ScriptValue& pePath, const ScriptValue& disk) {
  return {pePath.text(), std::to_wstring(disk.intOr(0))};
}

std::wstring installSourcePath(const ScriptValue& path) { return normalizeInstallPath(path.text()); }

}  // namespace velmora
