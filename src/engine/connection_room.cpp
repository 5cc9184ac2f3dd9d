/*
 * Tracks open connections under one mutex: ids that have not shown the token wait in an
 * oldest-first deque, those that have sit in a set. arrive admits a newcomer, evicting the oldest
 * waiting id when either limit is reached; prove moves an id from the deque to the set; leave
 * drops it from both.
 */
#include "engine/connection_room.h"

#include <algorithm>

namespace velmora::engine {

ConnectionRoom::ConnectionRoom(Limits limits) : m_limits(limits) {}

ConnectionRoom::Admission ConnectionRoom::arrive(std::uint64_t id) {
  std::lock_guard<std::mutex> guard(m_lock);
  Admission admission;
  const bool roomFull = m_unproven.size() >= m_limits.unproven;
  const bool houseFull = m_unproven.size() + m_proven.size() >= m_limits.total;
  if (roomFull || houseFull) {
    // Why the oldest: the page sends its request as soon as it connects, so a
    // connection still silent after the newer ones is the slow one.
    if (m_unproven.empty()) return admission;
    admission.evicted = m_unproven.front();
    m_unproven.pop_front();
  }
  m_unproven.push_back(id);
  admission.admitted = true;
  return admission;
}

void ConnectionRoom::prove(std::uint64_t id) {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto found = std::find(m_unproven.begin(), m_unproven.end(), id);
  // Ids no longer waiting, such as proven or evicted ones, are ignored.
  if (found == m_unproven.end()) return;
  m_unproven.erase(found);
  m_proven.insert(id);
}

void ConnectionRoom::leave(std::uint64_t id) {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto found = std::find(m_unproven.begin(), m_unproven.end(), id);
  if (found != m_unproven.end()) m_unproven.erase(found);
  m_proven.erase(id);
}

std::size_t ConnectionRoom::unprovenCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_unproven.size();
}

std::size_t ConnectionRoom::totalCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_unproven.size() + m_proven.size();
}

}  // namespace velmora::engine
