// The bytes of a reply as the page server writes them: status line, header
// fields (the security headers on every reply, whoever made it), and body,
// in one piece so that a reply leaves in one write. Portable.
#pragma once

#include <string>
#include <string_view>

#include "engine/http_message.h"

namespace velmora::engine {

// A reply written whole. `headOnly` (HEAD) keeps the length and drops the
// body; `keepAlive` false adds "Connection: close".
std::string serializeReply(const HttpReply& reply, bool headOnly, bool keepAlive);

// The head of a streamed reply: its body follows in chunks, and the
// connection closes after it.
std::string serializeStreamHead(const HttpReply& reply);
// One chunk of a streamed body, and the chunk that ends it.
std::string chunk(std::string_view bytes);
std::string lastChunk();

// A plain-text reply of the HTTP layer itself (400, 408, 413, 503, ...).
HttpReply plainReply(int status, std::string text);

// The reason phrase of a status code ("Not Found").
std::string_view reasonPhrase(int status);

}  // namespace velmora::engine
