// The request and reply the page server's parts hand each other: what the
// HTTP layer read from a connection, and what it writes back. Portable.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::engine {

struct HttpRequest {
  std::string method;
  std::string path;  // percent-decoded, without the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Every value of a header, by case-insensitive name.
  std::vector<std::string> headerValues(std::string_view name) const;
};

// Where a streamed reply writes.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  virtual bool write(std::string_view bytes) = 0;
  // False once the client has gone.
  virtual bool alive() = 0;
};

struct HttpReply {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Set for the channel: writes the stream until it ends.
  std::function<void(StreamSink&)> stream;
  // Set for the channel: the server calls it once when the reply is over,
  // whether or not the stream ever ran.
  std::function<void()> finished;
};

}  // namespace velmora::engine
