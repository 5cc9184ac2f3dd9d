/*
 * Turns the console output of an image apply into byte figures for progress. ApplyOutputReader
 * appends each chunk of output to a kept tail and searches that tail backwards for the newest
 * complete update: a wimlib "Extracting file data" line or a DISM percent bar. Once an update is
 * found, the tail is cut just past it, so the same update is never read twice and a half-written
 * one stays for the next chunk. figuresOf turns wimlib lines into sizes, while DISM percents are
 * scaled to the edition size, or to 1000 tenths when that size is below 1000.
 */
#include "progress/apply_figures.h"

#include <algorithm>
#include <array>
#include <limits>

namespace velmora {

namespace {

constexpr std::wstring_view kDataMarker = L"Extracting file data: ";
// Bounds the kept tail when the output holds no update for a long time.
constexpr std::size_t kTailLimit = 2048;
// When the tail passes kTailLimit with no update found, only its last kTailKept characters stay,
// so an update that is still arriving at the end can complete.
constexpr std::size_t kTailKept = 512;

bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Reads decimal digits at `at`; none when there are none or they overflow.
std::optional<std::int64_t> readNumber(std::wstring_view text, std::size_t& at) {
  const std::size_t start = at;
  std::int64_t value = 0;
  while (at < text.size() && isDigit(text[at])) {
    const int digit = text[at] - L'0';
    // Checked before multiplying, so a figure too long for int64 is refused instead of wrapping.
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    ++at;
  }
  if (at == start) return std::nullopt;
  return value;
}

bool readLiteral(std::wstring_view text, std::size_t& at, std::wstring_view literal) {
  // substr stops at the end of text, so a literal cut off by the end of a chunk simply does not
  // match.
  if (text.substr(at, literal.size()) != literal) return false;
  at += literal.size();
  return true;
}

std::optional<std::int64_t> readUnit(std::wstring_view text, std::size_t& at) {
  static constexpr std::array<std::pair<std::wstring_view, std::int64_t>, 5> units{{
      {L"bytes", 1},
      {L"KiB", std::int64_t{1} << 10},
      {L"MiB", std::int64_t{1} << 20},
      {L"GiB", std::int64_t{1} << 30},
      {L"TiB", std::int64_t{1} << 40},
  }};
  for (const auto& [name, bytes] : units) {
    // readLiteral moves `at` only on a match, so each unit name is tried from the same position.
    if (readLiteral(text, at, name)) return bytes;
  }
  return std::nullopt;
}

// "X U of Y U (P%) done" at `at`.
std::optional<WimlibDataLine> readDataLine(std::wstring_view text, std::size_t& at) {
  WimlibDataLine line;
  const auto done = readNumber(text, at);
  if (!done || !readLiteral(text, at, L" ")) return std::nullopt;
  const auto unit = readUnit(text, at);
  if (!unit || !readLiteral(text, at, L" of ")) return std::nullopt;
  const auto total = readNumber(text, at);
  if (!total || !readLiteral(text, at, L" ")) return std::nullopt;
  const auto totalUnit = readUnit(text, at);
  // Both sizes must use the same unit, so "1 MiB of 2 GiB" is refused; a total with no unit gives
  // an empty optional, which also fails this test.
  if (totalUnit != unit || !readLiteral(text, at, L" (")) return std::nullopt;
  const auto percent = readNumber(text, at);
  if (!percent || *percent > 100 || !readLiteral(text, at, L"%) done")) return std::nullopt;
  line.done = *done;
  line.total = *total;
  line.unitBytes = *unit;
  line.percent = static_cast<int>(*percent);
  return line;
}

// The product of a count and a unit, capped instead of overflowing.
std::int64_t timesUnit(std::int64_t count, std::int64_t unit) {
  if (count > std::numeric_limits<std::int64_t>::max() / unit) return std::numeric_limits<std::int64_t>::max();
  return count * unit;
}

}  // namespace

std::optional<WimlibDataLine> lastWimlibDataLine(std::wstring_view text, std::size_t* end) {
  // The search starts at the newest marker and goes back, so an incomplete newest line is passed
  // over for an older complete one.
  std::size_t marker = text.rfind(kDataMarker);
  while (marker != std::wstring_view::npos) {
    std::size_t at = marker + kDataMarker.size();
    if (const auto line = readDataLine(text, at)) {
      if (end) *end = at;
      return line;
    }
    // marker - 1 would wrap around at 0, so the search stops there.
    if (marker == 0) break;
    marker = text.rfind(kDataMarker, marker - 1);
  }
  return std::nullopt;
}

std::optional<double> lastDismPercent(std::wstring_view text, std::size_t* end) {
  // Bars are tried from the last ']' backwards, each paired with the nearest '[' before it.
  std::size_t close = text.rfind(L']');
  while (close != std::wstring_view::npos) {
    const std::size_t open = text.rfind(L'[', close);
    if (open == std::wstring_view::npos) return std::nullopt;
    // Inside: the bar's '=' and blanks around one "d.d%" figure.
    std::size_t at = open + 1;
    while (at < close && (text[at] == L'=' || text[at] == L' ')) ++at;
    const auto whole = readNumber(text, at);
    int tenths = 0;
    bool valid = whole.has_value() && *whole <= 100;
    // Only the first digit after the point counts, so "25.75%" gives 25.7.
    if (valid && at < close && text[at] == L'.') {
      ++at;
      valid = at < close && isDigit(text[at]);
      if (valid) tenths = text[at++] - L'0';
      while (at < close && isDigit(text[at])) ++at;
    }
    valid = valid && at < close && text[at] == L'%';
    if (valid) {
      ++at;
      while (at < close && (text[at] == L'=' || text[at] == L' ')) ++at;
      valid = at == close;
    }
    if (valid) {
      if (end) *end = close + 1;
      const double percent = static_cast<double>(*whole) + tenths / 10.0;
      // A whole of 100 with tenths, such as 100.5, is capped at 100.
      return percent > 100.0 ? 100.0 : percent;
    }
    if (open == 0) return std::nullopt;
    close = text.rfind(L']', open - 1);
  }
  return std::nullopt;
}

ApplyFigures figuresOf(const WimlibDataLine& line) {
  // The done figure comes from one measure only, the finer: mixing the two
  // truncated measures would make it move unevenly. At 100 % all is done.
  ApplyFigures figures;
  figures.totalBytes = timesUnit(line.total, line.unitBytes);
  // One percent of the total in bytes, cut down to whole bytes.
  const std::int64_t percentStep = figures.totalBytes / 100;
  if (line.percent == 100) {
    figures.doneBytes = figures.totalBytes;
  } else if (percentStep < line.unitBytes) {
    figures.doneBytes = percentStep * line.percent;
  } else {
    figures.doneBytes = timesUnit(line.done, line.unitBytes);
  }
  // The resolution is the finer of the unit and the percent step, and at least 1 byte so a tiny
  // total never gives 0.
  figures.resolutionBytes = std::max<std::int64_t>(1, std::min(line.unitBytes, percentStep));
  if (figures.doneBytes > figures.totalBytes) figures.doneBytes = figures.totalBytes;
  return figures;
}

ApplyOutputReader::ApplyOutputReader(ApplyTool tool, std::int64_t editionBytes)
    : m_tool(tool), m_editionBytes(editionBytes > 0 ? editionBytes : 0) {}

std::optional<ApplyFigures> ApplyOutputReader::read(std::wstring_view output) {
  m_tail.append(output);
  std::size_t end = 0;
  std::optional<ApplyFigures> figures;
  if (m_tool == ApplyTool::Wimlib) {
    if (const auto line = lastWimlibDataLine(m_tail, &end)) figures = figuresOf(*line);
  } else if (const auto percent = lastDismPercent(m_tail, &end)) {
    ApplyFigures fromPercent;
    // The percent is rounded to whole tenths, so 25.7 gives 257.
    const std::int64_t tenths = static_cast<std::int64_t>(*percent * 10.0 + 0.5);
    // Below 1000 bytes, a tenth of a percent would be less than a byte, so the figures count
    // tenths instead and are marked as not bytes. For example, an edition of 4000000000 bytes at
    // 25.7 % gives done 1028000000 and a resolution of 4000000.
    if (m_editionBytes >= 1000) {
      fromPercent.totalBytes = m_editionBytes;
      fromPercent.doneBytes = static_cast<std::int64_t>(static_cast<double>(m_editionBytes) * tenths / 1000.0);
      fromPercent.resolutionBytes = m_editionBytes / 1000;
    } else {
      fromPercent.totalBytes = 1000;
      fromPercent.doneBytes = tenths;
      fromPercent.inBytes = false;
    }
    figures = fromPercent;
  }
  if (figures) {
    // end lies just past the update that was used, so only the text after it is kept.
    m_tail.erase(0, end);
  } else if (m_tail.size() > kTailLimit) {
    m_tail.erase(0, m_tail.size() - kTailKept);
  }
  return figures;
}

}  // namespace velmora
