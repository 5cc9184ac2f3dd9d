// The edition list: the image tool's info command for one image, the reading
// of its answer into editions, and the InstallFileInfo argument the page gets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/script_value.h"
#include "image/install_source.h"

namespace velmora {

// What ends a successful info run: the command line echoes it after the tool.
inline constexpr std::wstring_view kInfoSucceeded = L"operation completed successfully.";
inline constexpr std::wstring_view kInfoFailed = L"Error:";

// "\"<folder>\\wimlib-imagex.exe\" info \"<image>\" && echo operation
// completed successfully.\n", line feed included.
std::wstring infoCommandLine(const std::wstring& programFolder, const std::wstring& imagePath);

// Removes the command interpreter's echo of the info command, which itself
// holds the success text: once the reply shows the echoed "echo operation
// completed successfully", drops from its start the position of that text
// plus the length of `commandLine`, or the whole reply when it is shorter.
// An interpreter that does not echo leaves nothing to remove.
void removeEchoedCommand(std::wstring& reply, std::wstring_view commandLine);

// The editions of one image, read block by block from the tool's answer in
// its order. A block whose index is 0 (or not a number) is skipped; parsing
// ends at the first label or line end it cannot find, keeping the editions
// before it. Values keep the spaces the tool printed after their labels
// (one fewer after "Name:"); "Total Bytes:" drops its ',' separators.
// Images whose answer mentions "Windows 11" anywhere after a block's index
// take the name and description from "Display Name:" and
// "Display Description:".
std::vector<ImageEdition> parseEditions(std::wstring_view reply);

// One image's element of the InstallFileInfo argument: [path, editions],
// editions undefined when it has none, each edition [index, name,
// description, total bytes as decimal text].
ScriptValue installImageElement(const InstallImage& image);

// The InstallFileInfo argument: one [path, editions] element per image in
// list order, editions undefined for an image without any, each edition
// [index, name, description, total bytes as decimal text]. Undefined when
// the list is empty.
ScriptValue installFileInfoArgument(const std::vector<InstallImage>& images);

}  // namespace velmora
