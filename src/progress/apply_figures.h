// Reading how far an image apply has come from the apply tool's own output:
// wimlib-imagex prints "Extracting file data: X MiB of Y MiB (P%) done"
// updates separated by bare carriage returns; DISM draws a bar
// "[=====    42.0%     ]". Both arrive in pieces cut anywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

enum class ApplyTool { Wimlib, Dism };

// How far the apply has come, in bytes of file data.
struct ApplyFigures {
  std::int64_t doneBytes = 0;
  std::int64_t totalBytes = 0;
  // The finest step the done figure moves in.
  std::int64_t resolutionBytes = 1;
  // False when only a percent is known (DISM on an image whose size is not
  // listed): the figures then count tenths of a percent, out of 1000, which
  // still gives the time left but no byte count or rate.
  bool inBytes = true;
  bool operator==(const ApplyFigures& other) const {
    return doneBytes == other.doneBytes && totalBytes == other.totalBytes && resolutionBytes == other.resolutionBytes &&
           inBytes == other.inBytes;
  }
};

// One "Extracting file data: X U of Y U (P%) done" update, as the tool wrote it.
struct WimlibDataLine {
  std::int64_t done = 0;
  std::int64_t total = 0;
  std::int64_t unitBytes = 1;  // "bytes" 1, "KiB" 1024, "MiB", "GiB", "TiB"
  int percent = 0;
};

// The last complete data update in `text`, or none. `end` (when given) gets
// the position just after it.
std::optional<WimlibDataLine> lastWimlibDataLine(std::wstring_view text, std::size_t* end = nullptr);

// The percent of the last complete DISM bar in `text` (one decimal kept), or
// none. `end` (when given) gets the position just after its ']'.
std::optional<double> lastDismPercent(std::wstring_view text, std::size_t* end = nullptr);

// Bytes of a data update. The sizes count whole units, truncated (from 10 GB
// on the tool counts in GiB), and so does the percent: the done figure is
// taken from the finer of the two.
ApplyFigures figuresOf(const WimlibDataLine& line);

// Reads one apply's output as it arrives and keeps the latest figures.
// DISM prints only a percent: its bytes are that percent of the edition's
// size, as the image lists it. Text before the last complete update is
// dropped, so the kept tail stays small however long the apply runs.
class ApplyOutputReader {
 public:
  ApplyOutputReader(ApplyTool tool, std::int64_t editionBytes);

  // Takes the next piece of output; the figures of the last complete update
  // in it, or none when it completes no update.
  std::optional<ApplyFigures> read(std::wstring_view output);

 private:
  ApplyTool m_tool;
  std::int64_t m_editionBytes;
  std::wstring m_tail;
};

}  // namespace velmora
