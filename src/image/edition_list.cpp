#include "image/edition_list.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "console/console_text.h"

namespace velmora {

namespace {

constexpr std::wstring_view kLineEnd = L"\r\n";
constexpr std::wstring_view kEchoedSuccess = L"echo operation completed successfully";

// The reply still to be read; "deleting" moves its start forward.
class ReplyCursor {
 public:
  explicit ReplyCursor(std::wstring_view reply) : m_rest(reply) {}

  // Deletes through the first `label`; false when there is none.
  bool deleteThrough(std::wstring_view label) {
    const std::size_t at = m_rest.find(label);
    if (at == std::wstring_view::npos) return false;
    m_rest.remove_prefix(at + label.size());
    return true;
  }
  void deleteCharacters(std::size_t count) { m_rest.remove_prefix(std::min(count, m_rest.size())); }
  // The text up to the next line end; false when there is none.
  bool lineValue(std::wstring& value) const {
    const std::size_t end = m_rest.find(kLineEnd);
    if (end == std::wstring_view::npos) return false;
    value.assign(m_rest.substr(0, end));
    return true;
  }
  bool contains(std::wstring_view text) const { return m_rest.find(text) != std::wstring_view::npos; }
  std::wstring_view rest() const { return m_rest; }

 private:
  std::wstring_view m_rest;
};

// A decimal number as the C library reads one: leading white space skipped,
// digits up to the first other character, 0 without digits. Too large a
// number stays at the type's largest value.
template <typename Number>
Number readDecimal(std::wstring_view text) {
  std::size_t at = 0;
  while (at < text.size() && isConsoleSpace(text[at])) ++at;
  Number value = 0;
  constexpr Number kMax = std::numeric_limits<Number>::max();
  for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at) {
    const Number digit = static_cast<Number>(text[at] - L'0');
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

std::wstring withoutCommas(std::wstring text) {
  std::wstring kept;
  for (wchar_t c : text) {
    if (c != L',') kept.push_back(c);
  }
  return kept;
}

// Name and description of one block, from the labels its image uses. False
// when a label or a line end is missing.
bool readNameAndDescription(ReplyCursor& reply, ImageEdition& edition) {
  if (reply.contains(L"Windows 11")) {
    if (!reply.deleteThrough(L"Display Name:")) return false;
    if (!reply.lineValue(edition.name)) return false;
    if (!reply.deleteThrough(L"Display Description:")) return false;
  } else {
    if (!reply.deleteThrough(L"Name:")) return false;
    reply.deleteCharacters(1);
    if (!reply.lineValue(edition.name)) return false;
    reply.deleteCharacters(edition.name.size() + 1);  // the name and its carriage return
    if (!reply.deleteThrough(L"Description:")) return false;
  }
  if (!reply.lineValue(edition.description)) return false;
  reply.deleteCharacters(edition.description.size() + 1);
  return true;
}

}  // namespace

std::wstring infoCommandLine(const std::wstring& programFolder, const std::wstring& imagePath) {
  return L"\"" + programFolder + L"\\wimlib-imagex.exe\" info \"" + imagePath +
         L"\" && echo operation completed successfully.\n";
}

void removeEchoedCommand(std::wstring& reply, std::wstring_view commandLine) {
  const std::size_t at = reply.find(kEchoedSuccess);
  if (at == std::wstring::npos) return;
  const std::size_t count = at + commandLine.size();
  if (count >= reply.size()) {
    reply.clear();
  } else {
    reply.erase(0, count);
  }
}

std::vector<ImageEdition> parseEditions(std::wstring_view text) {
  std::vector<ImageEdition> editions;
  ReplyCursor reply(text);
  while (reply.deleteThrough(L"Index:")) {
    ImageEdition edition;
    edition.index = readDecimal<std::int32_t>(reply.rest());
    if (edition.index == 0) continue;
    if (!readNameAndDescription(reply, edition)) break;
    if (!reply.deleteThrough(L"Total Bytes:")) break;
    std::wstring totalBytes;
    if (!reply.lineValue(totalBytes)) break;
    edition.totalBytes = readDecimal<std::int64_t>(withoutCommas(std::move(totalBytes)));
    editions.push_back(std::move(edition));
  }
  return editions;
}

ScriptValue installImageElement(const InstallImage& image) {
  ScriptValue editions;
  if (!image.editions.empty()) {
    editions = ScriptValue::array();
    for (const ImageEdition& edition : image.editions) {
      editions.append(ScriptValue::array({ScriptValue::integer(edition.index), ScriptValue::string(edition.name),
                                          ScriptValue::string(edition.description),
                                          ScriptValue::string(std::to_wstring(edition.totalBytes))}));
    }
  }
  return ScriptValue::array({ScriptValue::string(image.path), editions});
}

ScriptValue installFileInfoArgument(const std::vector<InstallImage>& images) {
  ScriptValue argument;  // undefined until the first image
  for (const InstallImage& image : images) argument.append(installImageElement(image));
  return argument;
}

}  // namespace velmora
