// Opens the page on Windows (view_launcher.h says how).
#pragma once

#include <optional>
#include <string>

namespace velmora::engine {

// msedge.exe from its App Paths registration or its usual folders; empty
// when Edge is not installed.
std::optional<std::wstring> findEdge();

// Opens the address; 0, or a Windows error code when nothing could be started.
int openView(const std::wstring& address);

}  // namespace velmora::engine
