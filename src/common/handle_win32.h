// Owning types for Win32 handles. Null and INVALID_HANDLE_VALUE are different
// failure values: UniqueHandle treats null as empty (processes, threads,
// events), UniqueFileHandle treats INVALID_HANDLE_VALUE as empty (CreateFileW,
// Tool Help snapshots). UniqueFindHandle owns a FindFirstFileW listing.
#pragma once

#include <windows.h>

#include <utility>

namespace velmora {

template <typename Traits>
class UniqueWin32Handle {
 public:
  UniqueWin32Handle() = default;
  explicit UniqueWin32Handle(HANDLE handle) : m_handle(handle) {}
  ~UniqueWin32Handle() { reset(); }

  UniqueWin32Handle(UniqueWin32Handle&& other) noexcept : m_handle(other.release()) {}
  UniqueWin32Handle& operator=(UniqueWin32Handle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueWin32Handle(const UniqueWin32Handle&) = delete;
  UniqueWin32Handle& operator=(const UniqueWin32Handle&) = delete;

  HANDLE get() const { return m_handle; }
  explicit operator bool() const { return m_handle != Traits::empty(); }

  HANDLE release() { return std::exchange(m_handle, Traits::empty()); }
  void reset(HANDLE handle = Traits::empty()) {
    const HANDLE old = std::exchange(m_handle, handle);
    if (old != Traits::empty()) Traits::close(old);
  }

 private:
  HANDLE m_handle = Traits::empty();
};

struct NullIsEmptyTraits {
  static HANDLE empty() { return nullptr; }
  static void close(HANDLE handle) { CloseHandle(handle); }
};
struct InvalidIsEmptyTraits {
  static HANDLE empty() { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE handle) { CloseHandle(handle); }
};
struct FindTraits {
  static HANDLE empty() { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE handle) { FindClose(handle); }
};

using UniqueHandle = UniqueWin32Handle<NullIsEmptyTraits>;
using UniqueFileHandle = UniqueWin32Handle<InvalidIsEmptyTraits>;
using UniqueFindHandle = UniqueWin32Handle<FindTraits>;

}  // namespace velmora
