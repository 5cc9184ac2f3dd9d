/*
 * Serves one connection. RequestReader pulls bytes from a Transport into an HttpRequestParser and
 * times each parser phase on the injected Clock, then hands serveConnection either a whole request
 * or a refusal. serveConnection answers a refusal with a plain reply and closes. It answers a
 * request through the ConnectionHandlers: a reply with a `stream` is sent in chunks and closes the
 * connection, and any other reply loops back for the next request only while the keep-alive rule
 * holds. A Finish object runs each reply's `finished` when that loop pass ends, on any return
 * path.
 */
#include "engine/http_connection.h"

#include <utility>

#include "engine/http_response.h"

namespace velmora::engine {

namespace {

using std::chrono::milliseconds;

// Frames each write as one chunk of the chunked body. alive() passes straight through to the
// transport.
class ChunkSink final : public StreamSink {
 public:
  explicit ChunkSink(Transport& transport) : m_transport(transport) {}
  bool write(std::string_view bytes) override { return m_transport.send(chunk(bytes)); }
  bool alive() override { return m_transport.alive(); }

 private:
  Transport& m_transport;
};

// Calls a reply's `finished` once, however its sending ends.
class Finish {
 public:
  explicit Finish(std::function<void()> finished) : m_finished(std::move(finished)) {}
  // Runs when the scope of one request's handling ends, including the early returns after a failed
  // send. An empty function is skipped.
  ~Finish() {
    if (m_finished) m_finished();
  }
  Finish(const Finish&) = delete;
  Finish& operator=(const Finish&) = delete;

 private:
  std::function<void()> m_finished;
};

}  // namespace

RequestReader::RequestReader(Transport& transport, Clock& clock, Deadlines deadlines, HttpLimits limits)
    : m_transport(transport), m_clock(clock), m_deadlines(deadlines), m_parser(limits), m_start(clock.now()) {}

RequestReader::Result RequestReader::next() {
  using Progress = HttpRequestParser::Progress;
  Result result;
  // Starts from the parser's current phase, not Idle. After take(), pipelined bytes may already
  // have moved it to Head, Body or Complete.
  Progress seen = m_parser.progress();
  // Why: a new connection has its head deadline from its start, so one that
  // never sends a byte is cut as soon as one that sends too slowly.
  milliseconds phaseStart = m_first ? m_start : m_clock.now();
  std::string received;
  for (;;) {
    const Progress progress = m_parser.progress();
    if (progress != seen) {
      // Only the first Idle-to-Head step on a new connection keeps the old start. On a kept
      // connection, the head deadline starts when the first byte arrives.
      const bool firstBytes = m_first && seen == Progress::Idle && progress == Progress::Head;
      if (!firstBytes) phaseStart = m_clock.now();
      // A head with a zero body length goes straight to Complete and gets no 100 Continue. A
      // failed send ends with kind Closed.
      if (progress == Progress::Body && m_parser.expectsContinue() &&
          !m_transport.send("HTTP/1.1 100 Continue\r\n\r\n")) {
        return result;
      }
      seen = progress;
    }
    if (progress == Progress::Complete) {
      result.kind = Result::Request;
      result.request = m_parser.take();
      m_first = false;
      return result;
    }
    if (progress == Progress::Failed) {
      result.kind = Result::Refused;
      result.status = m_parser.failureStatus();
      result.kindOfRefusal = m_parser.failureReason();
      return result;
    }

    milliseconds limit = m_deadlines.head;
    // Example with the defaults: a new connection that sends nothing is closed at 5000 ms, while a
    // kept one waits 30000 ms.
    if (progress == Progress::Idle && !m_first) limit = m_deadlines.idle;
    if (progress == Progress::Body) limit = m_deadlines.body;
    // `left` is also the longest wait handed to receive, so a silent peer wakes the loop exactly
    // when its phase runs out.
    const milliseconds left = phaseStart + limit - m_clock.now();
    if (left <= milliseconds(0)) {
      // A connection that sent nothing (a browser's spare one, or an idle
      // kept one) just closes.
      if (progress == Progress::Idle) return result;
      result.kind = Result::Refused;
      result.status = 408;
      result.kindOfRefusal =
          progress == Progress::Head ? "request headers not sent in time" : "a body not sent in time";
      return result;
    }
    // Cleared because receive appends to it; the parser keeps the bytes itself.
    received.clear();
    switch (m_transport.receive(received, left)) {
      case Transport::Received::Data:
        m_parser.feed(received);
        break;
      case Transport::Received::Nothing:
        break;
      case Transport::Received::Closed:
        // A peer that closes in the middle of a request gets no reply.
        return result;
    }
  }
}

void serveConnection(Transport& transport, Clock& clock, const Deadlines& deadlines,
                     const ConnectionHandlers& handlers) {
  RequestReader reader(transport, clock, deadlines);
  // Makes handlers.proven fire only on the first request that shows the token.
  bool proven = false;
  for (;;) {
    RequestReader::Result next = reader.next();
    if (next.kind == RequestReader::Result::Closed) return;
    if (next.kind == RequestReader::Result::Refused) {
      // The reply carries "Connection: close". The parser dropped its buffer on failure, so the
      // connection cannot go on.
      transport.send(serializeReply(plainReply(next.status, next.kindOfRefusal + "\n"), false, false));
      if (handlers.refused) {
        handlers.refused(next.kindOfRefusal,
                         "page server: refused a request (" + std::to_string(next.status) + "): " + next.kindOfRefusal);
      }
      return;
    }

    const HttpRequest& request = next.request.request;
    // A missing showsToken counts as no token: nothing is kept open and proven never fires.
    const bool token = handlers.showsToken && handlers.showsToken(request);
    if (token && !proven) {
      proven = true;
      if (handlers.proven) handlers.proven();
    }
    // With no handle, every request gets a 503. Since that status is 400 or above, the connection
    // closes after it.
    HttpReply reply = handlers.handle ? handlers.handle(request) : plainReply(503, "starting\n");
    Finish finish(std::move(reply.finished));
    if (reply.stream) {
      // The last chunk is sent even when the stream stopped because the client left, and its
      // result is ignored.
      if (!transport.send(serializeStreamHead(reply))) return;
      ChunkSink sink(transport);
      reply.stream(sink);
      transport.send(lastChunk());
      return;
    }
    // Why: only the page's own requests that succeeded keep their
    // connection; a refused or failed one gets its answer and it closes.
    const bool keep = token && next.request.keepAlive && reply.status < 400;
    // For HEAD, only the head goes out. The match on "HEAD" is case-sensitive.
    if (!transport.send(serializeReply(reply, request.method == "HEAD", keep)) || !keep) return;
  }
}

}  // namespace velmora::engine
