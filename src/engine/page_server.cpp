/*
 * Answers every loopback request for the page. refusal() checks the Host, the Origin, the token
 * prefix, the path and the method. handle() then routes the path after the token to the bridge
 * script, the event-stream channel, the call and reply messages, the optional test hook, or a file
 * fetched through the load function. Every refusal goes through refuse(), which gives a fixed kind
 * and a log line to the refusal log and answers with a short text. The channel, reply and test
 * hook all act on the shared Bridge through a session id, and the test hook's sender threads are
 * kept in m_testSenders under m_testLock until the destructor joins them.
 */
#include "engine/page_server.h"

#include <algorithm>
#include <condition_variable>
#include <memory>

#include <nlohmann/json.hpp>

#include "common/script_value_json.h"
#include "common/text.h"

namespace velmora::engine {

namespace {

using Json = nlohmann::json;

// A path after the token that starts with this prefix belongs to the engine: a name under it that
// is not routed gets 404 and is never served as a file.
constexpr std::string_view kEnginePrefix = "~engine/";
// Paths under this prefix are loaded as "res:" URLs with the prefix dropped, so "~res/a.png" loads
// "res:a.png".
constexpr std::string_view kResourcePrefix = "~res/";
// The upper bound, in bytes, on a function name in calls, test notifications and page states.
constexpr std::size_t kLongestName = 256;
// Routed only once enableTestHooks has set m_testHooks; until then the path gets the engine
// prefix's 404.
constexpr std::string_view kTestNotifyPath = "~engine/test/notify";
// How often the test hook looks whether the page ran its notification.
constexpr std::chrono::milliseconds kTestHookPoll{20};

// Folds only ASCII A to Z; every other byte, including each byte of UTF-8, is left as it is.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

// substr clamps to the text's length, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A header value as it may appear in the log: printable ASCII, cut short.
std::string printable(std::string_view text) {
  std::string out;
  // Keeps at most 64 bytes and turns each byte outside 0x20 to 0x7E into '?', so a header value
  // cannot break a log line; a 70-byte Host becomes 64 bytes plus "...".
  for (char c : text.substr(0, 64)) out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  if (text.size() > 64) out += "...";
  return out;
}

bool hasControlCharacters(std::string_view text) {
  for (char c : text) {
    // The cast keeps bytes of 0x80 and above from reading as negative, so UTF-8 text is not taken
    // for control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// Sets the status itself, while jsonReply keeps HttpReply's default status.
HttpReply textReply(int status, std::string text) {
  HttpReply reply;
  reply.status = status;
  reply.contentType = "text/plain; charset=utf-8";
  reply.body = std::move(text);
  return reply;
}

HttpReply jsonReply(std::string json) {
  HttpReply reply;
  reply.contentType = "application/json; charset=utf-8";
  reply.body = std::move(json);
  return reply;
}

std::optional<Json> parseObject(const std::string& body) {
  // With no callback and exceptions off, bad JSON gives a discarded value instead of throwing.
  Json json = Json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  return json;
}

// A missing key and a value that is not a string both give nullopt, so callers treat a wrong type
// like an absent field.
std::optional<std::string> stringField(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

std::string contentTypeFor(std::string_view path) {
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  std::string extension;
  // A dot counts only when it comes after the last slash: "a.b/c" has no extension and gets
  // octet-stream, while "x/Page.HTML" gives "html".
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    for (char c : path.substr(dot + 1)) extension.push_back(lowerAscii(c));
  }
  static const std::pair<const char*, const char*> kTypes[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      // The page's scripts and translation tables keep their .tis names.
      {"tis", "text/javascript; charset=utf-8"},
      {"json", "application/json; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"ico", "image/x-icon"},
      {"webp", "image/webp"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
  };
  for (const auto& [known, type] : kTypes) {
    if (extension == known) return type;
  }
  // Returned for an empty or unknown extension.
  return "application/octet-stream";
}

bool equalsInConstantTime(std::string_view a, std::string_view b) {
  // A size mismatch sets the difference at the start, so "ab" against "abc" is unequal even though
  // their shared bytes match. The loop walks all of a and reads b as NUL past its end, so the time
  // depends on a's length and not on where the texts differ.
  unsigned difference = a.size() == b.size() ? 0u : 1u;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char other = i < b.size() ? b[i] : '\0';
    difference |= static_cast<unsigned char>(a[i] ^ other);
  }
  return difference == 0;
}

std::string channelEvent(const PageEvent& event) {
  // Dumping the name as a JSON string quotes and escapes it, and the replace handler turns invalid
  // UTF-8 into replacement characters instead of throwing. argumentsJson is spliced in as given.
  const Json name = event.name;
  return "event: call\ndata: {\"id\":" + std::to_string(event.id) +
         ",\"name\":" + name.dump(-1, ' ', false, Json::error_handler_t::replace) + ",\"args\":" + event.argumentsJson +
         "}\n\n";
}

std::string helloEvent(const std::string& session, const std::string& pageStateJson) {
  Json hello = {{"session", session}, {"protocol", 1}};
  Json state = Json::parse(pageStateJson, nullptr, false);
  // A page state that is not a JSON array, unparsable text included, is sent as [] so that hello
  // always carries an array.
  hello["state"] = state.is_array() ? std::move(state) : Json::array();
  return "event: hello\ndata: " + hello.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n\n";
}

bool isPageState(std::string_view json) {
  const Json state = Json::parse(json, nullptr, false);
  if (state.is_discarded() || !state.is_array()) return false;
  for (const auto& call : state) {
    // Each entry must hold exactly the two keys; one extra key rejects the whole state.
    if (!call.is_object() || call.size() != 2) return false;
    const auto name = call.find("name");
    const auto args = call.find("args");
    if (name == call.end() || !name->is_string() || args == call.end() || !args->is_array()) return false;
    const auto& text = name->get_ref<const std::string&>();
    if (text.empty() || text.size() > kLongestName || hasControlCharacters(text)) return false;
    // The arguments are dumped again and must decode as script values.
    if (!decodeScriptValues(args->dump())) return false;
  }
  return true;
}

// m_refusals is declared after m_settings and m_log, so both are already set when it takes the
// clock and the log here.
PageServer::PageServer(Settings settings, Bridge& bridge, LoadFunction load, CallFunction call, LogFunction log,
                       std::string bridgeScript)
    : m_settings(std::move(settings)),
      m_bridge(bridge),
      m_load(std::move(load)),
      m_call(std::move(call)),
      m_log(std::move(log)),
      m_bridgeScript(std::move(bridgeScript)),
      m_refusals(m_settings.clock ? *m_settings.clock : systemClock(), m_log) {}

PageServer::~PageServer() {
  std::vector<std::thread> senders;
  {
    std::lock_guard<std::mutex> guard(m_testLock);
    senders.swap(m_testSenders);
  }
  for (auto& sender : senders) sender.join();
}

void PageServer::enableTestHooks(Clock& clock, std::chrono::milliseconds timeout) {
  {
    // The clock and timeout are set before the flag is stored, so a request that sees the hooks on
    // finds them already set.
    std::lock_guard<std::mutex> guard(m_testLock);
    m_testClock = &clock;
    m_testTimeout = timeout;
  }
  m_testHooks.store(true);
  if (m_log) m_log("page server: test hooks are on: POST ~engine/test/notify sends notifications to the page");
}

std::string PageServer::origin() const { return "http://127.0.0.1:" + std::to_string(m_settings.port); }

std::string PageServer::pageAddress(const std::string& path) const {
  return origin() + "/" + m_settings.token + "/" + path;
}

bool PageServer::carriesToken(const HttpRequest& request) const {
  const std::string_view path = request.path;
  const std::string& token = m_settings.token;
  // The path must begin "/" + token + "/": with token "ab" it needs at least 4 bytes, as in
  // "/ab/". The size test comes first so that the substr and path[token.size() + 1] stay in range.
  return path.size() >= token.size() + 2 && path[0] == '/' &&
         equalsInConstantTime(path.substr(1, token.size()), token) && path[token.size() + 1] == '/';
}

std::optional<PageServer::Refusal> PageServer::refusal(const HttpRequest& request) const {
  const auto hosts = request.headerValues("Host");
  const std::string expectedHost = "127.0.0.1:" + std::to_string(m_settings.port);
  if (hosts.size() != 1) return Refusal{"no single Host header", {}};
  if (hosts.front() != expectedHost) return Refusal{"foreign Host", " \"" + printable(hosts.front()) + "\""};

  // Why: a page of another site may send requests here from the user's
  // browser; the browser names that site in Origin, which it cannot forge.
  // A present Origin must be ours, also when it is empty.
  const auto origins = request.headerValues("Origin");
  if (origins.size() > 1) return Refusal{"more than one Origin header", {}};
  if (origins.size() == 1 && origins.front() != origin()) {
    return Refusal{"foreign Origin", " \"" + printable(origins.front()) + "\""};
  }

  if (!carriesToken(request)) return Refusal{"missing or wrong token", {}};
  if (hasControlCharacters(request.path)) return Refusal{"control characters in the path", {}};

  if (request.method == "POST") {
    const auto types = request.headerValues("Content-Type");
    // Why: a cross-site form cannot send this type without a preflight,
    // which the server never grants.
    if (types.size() != 1 || !equalsIgnoreCase(std::string_view(types.front()).substr(0, 16), "application/json")) {
      return Refusal{"a POST that is not JSON", {}};
    }
  } else if (request.method != "GET" && request.method != "HEAD") {
    return Refusal{"method", " " + printable(request.method)};
  }
  return std::nullopt;
}

HttpReply PageServer::refuse(const HttpRequest& request, int status, const Refusal& why) {
  // The kind alone keys the log's counts; the written line also carries the detail.
  m_refusals.refused(why.kind,
                     "page server: refused " + printable(request.method) + " request: " + why.kind + why.detail);
  // Every refusal has the same body, and only the status tells one from another.
  return textReply(status, "refused\n");
}

HttpReply PageServer::refuse(const HttpRequest& request, int status, const std::string& kind) {
  return refuse(request, status, Refusal{kind, {}});
}

void PageServer::refusedByTransport(const std::string& kind, const std::string& line) {
  // Refusals from the HTTP layer share the per-kind line limits and counts of the server's own
  // refusals.
  m_refusals.refused(kind, line);
}

void PageServer::tick() { m_refusals.tick(); }

HttpReply PageServer::handle(const HttpRequest& request) {
  HttpReply reply;
  if (const auto reason = refusal(request)) {
    reply = refuse(request, 403, *reason);
  } else {
    // refusal() has already matched "/<token>/", so this substr is in range: with token "ab",
    // "/ab/index.html" gives "index.html".
    const std::string rest = request.path.substr(m_settings.token.size() + 2);
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    if (rest == "~engine/bridge.js" && (get || request.method == "HEAD")) {
      reply.contentType = "text/javascript; charset=utf-8";
      reply.body = m_bridgeScript;
    } else if (rest == "~engine/channel" && get) {
      reply = openChannel(request);
    } else if (rest == "~engine/call" && post) {
      reply = call(request);
    } else if (rest == "~engine/reply" && post) {
      reply = this->reply(request);
    } else if (rest == kTestNotifyPath && post && m_testHooks.load()) {
      reply = testNotify(request);
    } else if (startsWith(rest, kEnginePrefix)) {
      reply = textReply(404, "not found\n");
    } else if (post) {
      reply = textReply(405, "not allowed\n");
    } else if (startsWith(rest, kResourcePrefix)) {
      reply = serveFile("res:" + rest.substr(kResourcePrefix.size()));
    } else {
      reply = serveFile("this://app/" + rest);
    }
  }
  // The security headers are the HTTP layer's: every reply gets them there.
  return reply;
}

HttpReply PageServer::serveFile(const std::string& url) {
  // With no load function, every file is a 404.
  auto bytes = m_load ? m_load(url) : std::nullopt;
  if (!bytes) return textReply(404, "not found\n");
  HttpReply reply;
  reply.contentType = contentTypeFor(url);
  reply.body = std::move(*bytes);
  return reply;
}

HttpReply PageServer::openChannel(const HttpRequest& request) {
  // The bridge gives a session only while no channel is open, so a second page gets 409.
  const auto session = m_bridge.openChannel();
  if (!session) return refuse(request, 409, "a page is already open");
  if (m_log) m_log("page server: the page connected");

  HttpReply reply;
  reply.contentType = "text/event-stream";
  const std::string id = *session;
  const auto ping = m_settings.pingInterval;
  // The stream runs later on the connection's thread, so id and ping are captured by value, and
  // this server must outlive it.
  reply.stream = [this, id, ping](StreamSink& sink) {
    const auto write = [&sink](const std::string& text) { return sink.alive() && sink.write(text); };
    // Read as the channel opens: a change made later reaches the page as
    // the notification that follows it.
    if (!write("retry: 1000\n\n" + helloEvent(id, m_bridge.pageState()))) return;
    // Why slices: a page that left is noticed within one, not one ping.
    const auto slice = std::min(ping, std::chrono::milliseconds(250));
    // Every write, whether an event or a ping, resets this, so a ping goes out only after one ping
    // interval with nothing written; with a 1000 ms ping, each slice waits at most 250 ms.
    auto lastWrite = std::chrono::steady_clock::now();
    for (;;) {
      PageEvent event;
      const auto next = m_bridge.nextEvent(id, slice, event);
      if (next == Bridge::Next::Closed) return;
      if (next == Bridge::Next::Event) {
        // A notification whose write fails counts as sent: it ends as not
        // delivered when the channel closes, and is not sent twice.
        if (!write(channelEvent(event))) return;
      } else if (!sink.alive()) {
        return;
      } else if (std::chrono::steady_clock::now() - lastWrite >= ping) {
        if (!write(": ping\n\n")) return;
      } else {
        // A slice that ends with nothing to write skips the update of lastWrite below.
        continue;
      }
      lastWrite = std::chrono::steady_clock::now();
    }
  };
  // Runs when the stream ends and frees the bridge's session, so the next page can open a channel.
  reply.finished = [this, id] {
    m_bridge.closeChannel(id);
    if (m_log) m_log("page server: the page left");
  };
  return reply;
}

HttpReply PageServer::call(const HttpRequest& request) {
  const auto body = parseObject(request.body);
  const auto session = body ? stringField(*body, "session") : std::nullopt;
  const auto name = body ? stringField(*body, "name") : std::nullopt;
  // With no body, session is also empty, so the check below stops at !session before it compares
  // against body->end().
  const auto args = body ? body->find("args") : Json::const_iterator();
  if (!session || !name || name->empty() || name->size() > kLongestName || args == body->end() || !args->is_array()) {
    return refuse(request, 400, "a malformed call");
  }
  const std::string argumentsJson = args->dump();
  // The arguments are dumped again and must decode as script values, or the call is refused with
  // 400.
  if (!decodeScriptValues(argumentsJson)) return refuse(request, 400, "a call with unreadable arguments");
  if (!m_bridge.isCurrent(*session)) return refuse(request, 409, "a call from a page that is not the open one");
  // Why: the host compares names as C strings; a name with a NUL would
  // reach it cut short and match a row it does not name.
  if (name->find('\0') != std::string::npos) return jsonReply("{\"handled\":false}");

  // With no call function the default answer is Unavailable, which ends in 503.
  const CallAnswer answer = m_call ? m_call(*name, argumentsJson) : CallAnswer{};
  switch (answer.status) {
    case CallAnswer::Handled: {
      // An unreadable result is logged and sent as null, but the call still counts as handled.
      const bool readable = decodeScriptValue(answer.resultJson).has_value();
      if (!readable && m_log) m_log("page server: unreadable result of " + printable(*name));
      return jsonReply("{\"handled\":true,\"result\":" + (readable ? answer.resultJson : std::string("null")) + "}");
    }
    case CallAnswer::NotHandled:
      return jsonReply("{\"handled\":false}");
    case CallAnswer::Unavailable:
      break;
  }
  // Unavailable breaks out of the switch to this reply.
  return textReply(503, "the program is closing\n");
}

HttpReply PageServer::reply(const HttpRequest& request) {
  const auto body = parseObject(request.body);
  const auto session = body ? stringField(*body, "session") : std::nullopt;
  const auto status = body ? stringField(*body, "status") : std::nullopt;
  const auto id = body ? body->find("id") : Json::const_iterator();
  // id must be an unsigned JSON number, so a negative or fractional id is refused with 400.
  if (!session || !status || id == body->end() || !id->is_number_unsigned()) {
    return refuse(request, 400, "a malformed reply");
  }

  NotifyOutcome outcome;
  if (*status == "ran") {
    const auto result = body->find("result");
    // A reply with no result counts as a null result.
    const std::string json = result == body->end() ? std::string("null") : result->dump();
    if (!decodeScriptValue(json)) return refuse(request, 400, "a reply with an unreadable result");
    outcome = {NotifyOutcome::Ran, json};
  } else if (*status == "threw") {
    const auto error = stringField(*body, "error");
    const auto text = error ? fromUtf8(*error) : std::nullopt;
    if (!text) return refuse(request, 400, "a reply without its error text");
    // The error text, which must pass fromUtf8, is sent on as an encoded script error value.
    outcome = {NotifyOutcome::Threw, encodeScriptValue(ScriptValue::error(*text))};
  } else if (*status == "missing") {
    outcome = {NotifyOutcome::Missing, {}};
  } else {
    return refuse(request, 400, "a reply of unknown status");
  }
  // False when the bridge has no waiting notification with this id for this session, which gives
  // 409.
  if (!m_bridge.reply(*session, id->get<std::uint64_t>(), std::move(outcome))) {
    return refuse(request, 409, "a reply to no waiting notification");
  }
  HttpReply reply;
  // 204 carries no body.
  reply.status = 204;
  return reply;
}

HttpReply PageServer::testNotify(const HttpRequest& request) {
  const auto body = parseObject(request.body);
  const auto name = body ? stringField(*body, "name") : std::nullopt;
  const auto args = body ? body->find("args") : Json::const_iterator();
  if (!name || name->empty() || name->size() > kLongestName || args == body->end() || !args->is_array()) {
    return refuse(request, 400, "a malformed test notification");
  }
  const std::string argumentsJson = args->dump();
  if (!decodeScriptValues(argumentsJson))
    return refuse(request, 400, "a test notification with unreadable arguments");

  // Shared between the sender thread and this request, so a thread that finishes after a 504 still
  // writes into a live object.
  struct Sent {
    std::mutex lock;
    bool done = false;
    NotifyOutcome outcome;
  };
  auto sent = std::make_shared<Sent>();
  Clock* clock = nullptr;
  std::chrono::milliseconds timeout{0};
  {
    std::lock_guard<std::mutex> guard(m_testLock);
    clock = m_testClock;
    timeout = m_testTimeout;
    // Why a thread of its own: the wait for the page is bounded here, while
    // the notification itself waits as long as a worker's would.
    m_testSenders.emplace_back([this, sent, name = *name, argumentsJson] {
      // Blocks until the bridge ends the notification, which can take longer than this request
      // waits.
      NotifyOutcome outcome = m_bridge.notify(name, argumentsJson);
      std::lock_guard<std::mutex> done(sent->lock);
      sent->outcome = std::move(outcome);
      sent->done = true;
    });
  }
  if (m_log) m_log("page server: test hook sends " + printable(*name));

  // Polls every kTestHookPoll on the hook's clock, so a 1000 ms timeout means about 50 polls
  // before the 504.
  const auto start = clock->now();
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(sent->lock);
      if (sent->done) break;
    }
    if (clock->now() - start >= timeout) {
      HttpReply late = jsonReply("{\"outcome\":\"timeout\"}");
      late.status = 504;
      return late;
    }
    clock->sleepFor(kTestHookPoll);
  }

  // The sender sets done under sent->lock after it writes outcome and never writes again, so
  // reading outcome here without the lock sees all of it.
  const NotifyOutcome& outcome = sent->outcome;
  switch (outcome.status) {
    case NotifyOutcome::Ran:
      return jsonReply("{\"outcome\":\"ran\",\"result\":" + outcome.valueJson + "}");
    case NotifyOutcome::Threw:
      return jsonReply("{\"outcome\":\"threw\",\"result\":" + outcome.valueJson + "}");
    case NotifyOutcome::Missing:
      return jsonReply("{\"outcome\":\"missing\"}");
    case NotifyOutcome::NotDelivered:
      break;
  }
  // NotDelivered breaks out of the switch to this answer.
  return jsonReply("{\"outcome\":\"not delivered\"}");
}

}  // namespace velmora::engine
