// The program's command-line switches.
#pragma once

#include <string>
#include <vector>

namespace velmora {

struct CommandLine {
  // --no-view: open no view; print the page's address on standard output.
  bool noView = false;
};

// The switches among the arguments (without the program's name); unknown
// arguments are ignored, switches compare ignoring case.
CommandLine parseCommandLine(const std::vector<std::wstring>& arguments);

}  // namespace velmora
