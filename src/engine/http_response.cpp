/*
 * Builds a reply's bytes as one string. head writes the status line, the content type, the reply's
 * own headers, then each security header the reply did not set itself. serializeReply adds a
 * Content-Length unless the status forbids a body. serializeStreamHead adds chunked framing and
 * always "Connection: close", with chunk and lastChunk framing the body that follows.
 */
#include "engine/http_response.h"

#include <cstdio>

namespace velmora::engine {

namespace {

// Why each: pages and replies are never cached (they carry the token in
// their address); a browser takes the declared type and no other; links
// out of the page do not carry the token away; no other page frames this one.
constexpr std::pair<const char*, const char*> kSecurityHeaders[] = {
    {"Cache-Control", "no-store"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"X-Frame-Options", "DENY"},
};

std::string head(const HttpReply& reply) {
  std::string text =
      "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(reasonPhrase(reply.status)) + "\r\n";
  if (!reply.contentType.empty()) text += "Content-Type: " + reply.contentType + "\r\n";
  for (const auto& [name, value] : reply.headers) text += name + ": " + value + "\r\n";
  for (const auto& [name, value] : kSecurityHeaders) {
    bool given = false;
    // A reply overrides a default header only by giving its name with this exact spelling, since
    // the match is case-sensitive.
    for (const auto& header : reply.headers) given = given || header.first == name;
    if (!given) text += std::string(name) + ": " + value + "\r\n";
  }
  return text;
}

// 1xx, 204 and 304 replies carry neither a body nor a Content-Length.
bool hasNoBody(int status) { return status == 204 || status == 304 || (status >= 100 && status < 200); }

}  // namespace

std::string serializeReply(const HttpReply& reply, bool headOnly, bool keepAlive) {
  std::string text = head(reply);
  // For HEAD, the length still counts the full body, as a GET would see it.
  if (!hasNoBody(reply.status)) text += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  if (!keepAlive) text += "Connection: close\r\n";
  text += "\r\n";
  if (!headOnly && !hasNoBody(reply.status)) text += reply.body;
  return text;
}

std::string serializeStreamHead(const HttpReply& reply) {
  // No Content-Length: the chunked body is ended by lastChunk.
  return head(reply) + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
}

std::string chunk(std::string_view bytes) {
  char size[24];
  // The size is lowercase hex: 300 bytes gives "12c\r\n". An empty write yields "0\r\n\r\n", which
  // a client reads as the end of the body.
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  std::string text = size;
  text.append(bytes);
  text += "\r\n";
  return text;
}

std::string lastChunk() { return "0\r\n\r\n"; }

HttpReply plainReply(int status, std::string text) {
  HttpReply reply;
  reply.status = status;
  reply.contentType = "text/plain; charset=utf-8";
  reply.body = std::move(text);
  return reply;
}

// Unlisted codes put "Unknown" in the status line; the number itself is still sent.
std::string_view reasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 417:
      return "Expectation Failed";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

}  // namespace velmora::engine
