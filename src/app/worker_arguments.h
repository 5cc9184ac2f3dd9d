// The arguments the call table hands to the workers it starts, built from the
// page's values with the fallbacks of each row.
#pragma once

#include <string>
#include <vector>

#include "common/script_value.h"

namespace velmora {

// MakeWinToGo(path, position, disk): [path, position, disk, "0"]. A position
// that is not an integer reads as 0; a disk that is not an integer takes the
// position's value. Numbers as "%d".
std::vector<std::wstring> makeWinToGoArguments(const ScriptValue& path, const ScriptValue& position,
                                               const ScriptValue& disk);

// MakePE(pePath, disk): [pePath, disk]; a disk that is not an integer reads as 0.
std::vector<std::wstring> makePEArguments(const ScriptValue& pePath, const ScriptValue& disk);

// GetInstallName(path): the install source, in lower case (ASCII letters)
// with every '/' replaced by '\'.
std::wstring installSourcePath(const ScriptValue& path);

}  // namespace velmora
