/*
 * Turns one connection's bytes into requests with a small phase machine. feed appends to one
 * buffer, and advance moves Idle, Head, Body, Complete as far as the buffered bytes allow.
 * readHead splits the head into lines, and readRequestLine and readField check them and fill
 * m_current. Any failed check calls fail, which records the status and reason and drops the
 * buffer; after that, feed ignores all input. take hands out the request, resets per-request state
 * and advances over bytes already buffered, so a pipelined request needs no new feed.
 */
#include "engine/http_request_parser.h"

#include <algorithm>
#include <utility>

namespace velmora::engine {

namespace {

// Room for the method and the version around a target of the longest length.
constexpr std::size_t kRequestLineExtra = 64;
// Lengths with more significant digits are refused as 413 before stoull, so stoull never gets a
// number it cannot hold.
constexpr std::size_t kLongestLengthDigits = 18;

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

// The characters of a method or a header name.
bool isTokenCharacter(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  // HTTP token punctuation, so a method like M-SEARCH or a name like X-Frame-Options passes.
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isTokenCharacter); }

bool isFieldValueCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Allows tab and every byte from space upward except DEL. Bytes 0x80 and above pass, so UTF-8 in
  // values is kept.
  return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when the comma-separated list holds `token`, ignoring case.
bool listHas(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    const auto comma = list.find(',');
    if (equalsIgnoreCase(trimBlanks(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// Where the head ends (after its empty line) and where that line starts;
// npos when it has not arrived. Lines end in CR LF, or in a lone LF.
std::size_t headEnd(const std::string& buffer, std::size_t& emptyLineAt) {
  const auto crlf = buffer.find("\n\r\n");
  const auto lf = buffer.find("\n\n");
  if (crlf == std::string::npos && lf == std::string::npos) return std::string::npos;
  // The earlier ending wins. Example: "GET / HTTP/1.1\r\n\r\n" has "\n\r\n" at 15, so the empty
  // line starts at 16 and the head ends at 18.
  if (lf != std::string::npos && (crlf == std::string::npos || lf < crlf)) {
    emptyLineAt = lf + 1;
    return lf + 2;
  }
  emptyLineAt = crlf + 1;
  return crlf + 3;
}

}  // namespace

// Example: "/a%2Fb?x" gives "/a/b". A trailing "%" or "%G1" returns false, leaving in `path` what
// was decoded so far.
bool decodeTargetPath(std::string_view target, std::string& path) {
  target = target.substr(0, target.find('?'));
  path.clear();
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] != '%') {
      path.push_back(target[i]);
      continue;
    }
    const int high = i + 1 < target.size() ? hexValue(target[i + 1]) : -1;
    const int low = i + 2 < target.size() ? hexValue(target[i + 2]) : -1;
    if (high < 0 || low < 0) return false;
    path.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

HttpRequestParser::HttpRequestParser(HttpLimits limits) : m_limits(limits) {}

HttpRequestParser::Progress HttpRequestParser::feed(std::string_view bytes) {
  // The first failure's status and reason are kept; later bytes are never parsed.
  if (m_progress == Progress::Failed) return m_progress;
  m_buffer.append(bytes);
  advance();
  return m_progress;
}

ParsedRequest HttpRequestParser::take() {
  ParsedRequest request = std::move(m_current);
  m_current = ParsedRequest();
  m_bodyLength = 0;
  m_sawLength = false;
  m_progress = Progress::Idle;
  // Bytes already buffered are parsed at once, so a second pipelined request can be Complete right
  // after take.
  advance();
  return request;
}

// Returns false so that callers can write "return fail(...)".
bool HttpRequestParser::fail(int status, std::string reason) {
  m_progress = Progress::Failed;
  m_failureStatus = status;
  m_failureReason = std::move(reason);
  m_buffer.clear();
  return false;
}

void HttpRequestParser::advance() {
  if (m_progress == Progress::Idle) {
    // Why: a client may send an empty line after a request's body.
    const auto first = m_buffer.find_first_not_of("\r\n");
    m_buffer.erase(0, first == std::string::npos ? m_buffer.size() : first);
    if (m_buffer.empty()) return;
    m_progress = Progress::Head;
  }
  if (m_progress == Progress::Head) {
    std::size_t emptyLineAt = 0;
    const std::size_t end = headEnd(m_buffer, emptyLineAt);
    const std::size_t headLength = end == std::string::npos ? m_buffer.size() : end;
    // Why on the line so far: the answer must not depend on where the
    // client's bytes were cut.
    if (std::min(m_buffer.find('\n'), m_buffer.size()) > m_limits.targetBytes + kRequestLineExtra) {
      fail(414, "a request target that is too long");
      return;
    }
    // Counts through the empty line once it has arrived, else every byte buffered. Bytes after a
    // complete head are not counted.
    if (headLength > m_limits.headBytes) {
      fail(431, "request headers that are too long");
      return;
    }
    if (end == std::string::npos) return;
    // On a failed head, fail has already set Failed, so advance stops here.
    if (!readHead(std::string_view(m_buffer).substr(0, emptyLineAt))) return;
    m_buffer.erase(0, end);
    m_progress = Progress::Body;
  }
  if (m_progress == Progress::Body) {
    // Without a Content-Length, m_bodyLength is 0 and the request is Complete at once.
    if (m_buffer.size() < m_bodyLength) return;
    m_current.request.body = m_buffer.substr(0, m_bodyLength);
    m_buffer.erase(0, m_bodyLength);
    m_progress = Progress::Complete;
  }
}

bool HttpRequestParser::readHead(std::string_view head) {
  bool first = true;
  while (!head.empty()) {
    const auto newline = head.find('\n');
    std::string_view line = head.substr(0, newline);
    head.remove_prefix(newline == std::string_view::npos ? head.size() : newline + 1);
    // A CR is removed only at the end of a line; one anywhere else is refused.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('\r') != std::string_view::npos) return fail(400, "a carriage return inside a line");
    if (first) {
      if (!readRequestLine(line)) return false;
      first = false;
    } else if (!readField(line)) {
      return false;
    }
  }
  return true;
}

bool HttpRequestParser::readRequestLine(std::string_view line) {
  // Method before the first space, version after the last, target between them. A space inside the
  // target is refused by the byte check below.
  const auto firstSpace = line.find(' ');
  const auto lastSpace = line.rfind(' ');
  // Example: "GET /" has one space, so both finds match and it is refused as 400.
  if (firstSpace == std::string_view::npos || lastSpace == firstSpace) return fail(400, "a malformed request line");
  const std::string_view method = line.substr(0, firstSpace);
  const std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  const std::string_view version = line.substr(lastSpace + 1);
  if (!isToken(method)) return fail(400, "a malformed request line");
  if (target.size() > m_limits.targetBytes) return fail(414, "a request target that is too long");
  for (char c : target) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return fail(400, "a malformed request line");
  }
  if (target.front() != '/') return fail(400, "a request target that is not a path");

  // The version must match exactly, case included.
  if (version == "HTTP/1.1") {
    m_current.keepAlive = true;
  } else if (version == "HTTP/1.0") {
    // Why: HTTP/1.0 clients close after one answer unless they ask otherwise;
    // the server keeps it simple and closes.
    m_current.keepAlive = false;
  } else if (version.size() == 8 && version.substr(0, 5) == "HTTP/" && version[5] >= '0' && version[5] <= '9' &&
             version[6] == '.' && version[7] >= '0' && version[7] <= '9') {
    return fail(505, "HTTP version " + std::string(version.substr(5)));
  } else {
    return fail(400, "a malformed request line");
  }
  if (!decodeTargetPath(target, m_current.request.path)) return fail(400, "a malformed percent escape");
  m_current.request.method = std::string(method);
  return true;
}

bool HttpRequestParser::readField(std::string_view line) {
  // A field line is never empty here, since the head ends at its first empty line.
  if (line.front() == ' ' || line.front() == '\t') return fail(400, "a folded header line");
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return fail(400, "a header line without a colon");
  const std::string_view name = line.substr(0, colon);
  if (!isToken(name)) return fail(400, "a malformed header name");
  const std::string_view value = trimBlanks(line.substr(colon + 1));
  if (!std::all_of(value.begin(), value.end(), isFieldValueCharacter)) {
    return fail(400, "control characters in a header");
  }
  // Counted before this field is stored, so with the default 64 the 65th field is refused.
  if (m_current.request.headers.size() >= m_limits.headerCount) return fail(431, "too many request headers");

  if (equalsIgnoreCase(name, "Content-Length")) {
    if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return fail(400, "an unreadable Content-Length");
    }
    // Strips leading zeros but keeps one digit: "000" gives "0", and "0042" gives "42".
    const std::string_view digits = value.substr(std::min(value.find_first_not_of('0'), value.size() - 1));
    if (digits.size() > kLongestLengthDigits) return fail(413, "a body that is too long");
    const std::size_t length = std::stoull(std::string(digits));
    // Why: two lengths would let the client and the server disagree on
    // where the next request starts.
    if (m_sawLength && length != m_bodyLength) return fail(400, "two different Content-Length headers");
    // The default limit is 4 << 20 = 4194304 bytes.
    if (length > m_limits.bodyBytes) return fail(413, "a body that is too long");
    m_sawLength = true;
    m_bodyLength = length;
  } else if (equalsIgnoreCase(name, "Transfer-Encoding")) {
    // Any Transfer-Encoding is refused, so only Content-Length can frame a body.
    return fail(501, "a body in a transfer coding");
  } else if (equalsIgnoreCase(name, "Connection")) {
    // Only "close" matters: "keep-alive" never turns keepAlive back on for HTTP/1.0.
    if (listHas(value, "close")) m_current.keepAlive = false;
  } else if (equalsIgnoreCase(name, "Expect")) {
    if (!equalsIgnoreCase(value, "100-continue")) return fail(417, "an expectation the server does not meet");
    m_current.expectsContinue = true;
  }
  // Headers read above are stored too, so handlers still see them through headerValues.
  m_current.request.headers.emplace_back(std::string(name), std::string(value));
  return true;
}

}  // namespace velmora::engine
