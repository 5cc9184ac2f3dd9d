// Reads HTTP/1.1 requests out of the bytes of one connection, strictly: a
// request line, header fields, and a body of the length Content-Length
// gives (none without it). What it cannot take it names with the status to
// answer. Portable; the connection feeds it what the socket received.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/http_message.h"

namespace velmora::engine {

struct HttpLimits {
  std::size_t targetBytes = 8 * 1024;  // the request line's target: longer is 414
  std::size_t headBytes = 16 * 1024;   // request line and header fields: longer is 431
  std::size_t headerCount = 64;        // more fields is 431
  std::size_t bodyBytes = 4u << 20;    // a longer Content-Length is 413
};

// A request read whole.
struct ParsedRequest {
  HttpRequest request;
  bool keepAlive = true;  // HTTP/1.1 without "Connection: close"
  bool expectsContinue = false;
};

class HttpRequestParser {
 public:
  enum class Progress {
    Idle,      // no byte of the next request yet
    Head,      // inside the request line or the header fields
    Body,      // the head is read; the body is still arriving
    Complete,  // a request is ready: take() it
    Failed     // the bytes are no request we take: failureStatus() and failureReason() say why
  };

  explicit HttpRequestParser(HttpLimits limits = {});

  // Adds received bytes and reads as far as they go.
  Progress feed(std::string_view bytes);
  Progress progress() const { return m_progress; }
  // While in Body: the head just read (for "Expect: 100-continue").
  bool expectsContinue() const { return m_current.expectsContinue; }

  // The complete request; the parser goes on with the bytes after it.
  ParsedRequest take();

  int failureStatus() const { return m_failureStatus; }
  const std::string& failureReason() const { return m_failureReason; }

 private:
  void advance();
  bool readHead(std::string_view head);
  bool readRequestLine(std::string_view line);
  bool readField(std::string_view line);
  bool fail(int status, std::string reason);

  HttpLimits m_limits;
  std::string m_buffer;
  Progress m_progress = Progress::Idle;
  ParsedRequest m_current;
  std::size_t m_bodyLength = 0;
  bool m_sawLength = false;
  int m_failureStatus = 0;
  std::string m_failureReason;
};

// The path of a request target: the part before '?', percent-decoded.
// False when a '%' is not followed by two hex digits.
bool decodeTargetPath(std::string_view target, std::string& path);

}  // namespace velmora::engine
