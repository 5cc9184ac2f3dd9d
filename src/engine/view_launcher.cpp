#include "engine/view_launcher.h"

namespace velmora::engine {

ViewLaunch planViewLaunch(const std::optional<std::wstring>& edgePath, const std::wstring& address) {
  ViewLaunch launch;
  launch.address = address;
  if (!edgePath || edgePath->empty()) return launch;
  launch.kind = ViewLaunch::Kind::EdgeApp;
  launch.program = *edgePath;
  // The address holds no quotes or blanks: it is ASCII the server made.
  launch.commandLine = L"\"" + *edgePath + L"\" --app=" + address;
  return launch;
}

}  // namespace velmora::engine
