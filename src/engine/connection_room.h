// Who the page server lets in. A connection that has not yet shown the page's
// token waits in a small room of its own, so that foreign or slow clients
// never take the places the page's channel and calls need; the whole house
// has a size too. Portable; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>

namespace velmora::engine {

class ConnectionRoom {
 public:
  struct Limits {
    std::size_t unproven = 8;  // connections that have not yet shown the token
    std::size_t total = 32;    // every open connection
  };
  struct Admission {
    bool admitted = false;
    // An older connection that has still not shown the token and gives its
    // place to this one: close it.
    std::optional<std::uint64_t> evicted;
  };

  explicit ConnectionRoom(Limits limits);

  // A new connection. When the room for newcomers (or the house) is full,
  // the newcomer takes the place of the oldest connection that has not shown
  // the token; with none such, the newcomer is not admitted (answer it at once).
  Admission arrive(std::uint64_t id);
  // The connection showed the token.
  void prove(std::uint64_t id);
  // The connection closed (also an evicted one, once its thread noticed).
  void leave(std::uint64_t id);

  std::size_t unprovenCount() const;
  std::size_t totalCount() const;

 private:
  Limits m_limits;
  mutable std::mutex m_lock;
  std::deque<std::uint64_t> m_unproven;  // oldest first
  std::set<std::uint64_t> m_proven;
};

}  // namespace velmora::engine
