/*
 * Normalises the install path and keeps the install source record, with one mutex guarding both
 * the path and the image list. Setters move the new value in under the lock, and getters copy it
 * out under the lock.
 */
#include "image/install_source.h"

#include "common/text.h"

namespace velmora {

std::wstring normalizeInstallPath(const std::wstring& path) {
  std::wstring normalized = toLowerAscii(path);
  for (auto& c : normalized) {
    // "D:/Sources/Win.ISO" becomes "d:\sources\win.iso".
    if (c == L'/') c = L'\\';
  }
  return normalized;
}

void InstallSource::setInstallPath(std::wstring path) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_installPath = std::move(path);
}

std::wstring InstallSource::installPath() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_installPath;
}

void InstallSource::replaceImages(std::vector<InstallImage> images) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_images = std::move(images);
}

std::vector<InstallImage> InstallSource::images() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_images;
}

}  // namespace velmora
