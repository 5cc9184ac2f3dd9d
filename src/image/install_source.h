// The install source the user picked and the install images found in it:
// the record the main window owns, written by the install info worker and
// read by the Windows To Go job and the system capture.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace velmora {

// One edition inside an image, as the image tool lists it.
struct ImageEdition {
  std::int32_t index = 0;  // the WIM image index, from 1
  std::wstring name;
  std::wstring description;
  std::int64_t totalBytes = 0;
  bool operator==(const ImageEdition& other) const {
    return index == other.index && name == other.name && description == other.description &&
           totalBytes == other.totalBytes;
  }
};

// An image file and its editions in the tool's order (empty when the tool
// could not read it).
struct InstallImage {
  std::wstring path;
  std::vector<ImageEdition> editions;
  bool operator==(const InstallImage& other) const { return path == other.path && editions == other.editions; }
};

// The path as the install source keeps it: lower case, every '/' a '\'.
std::wstring normalizeInstallPath(const std::wstring& path);

// The shared record. Every reader gets a copy and every writer replaces the
// whole list at once, so a job reading the list never sees one half-written
// by a worker that is still running.
class InstallSource {
 public:
  void setInstallPath(std::wstring path);
  std::wstring installPath() const;

  // Replaces the install image list.
  void replaceImages(std::vector<InstallImage> images);
  std::vector<InstallImage> images() const;

 private:
  mutable std::mutex m_lock;
  std::wstring m_installPath;
  std::vector<InstallImage> m_images;
};

}  // namespace velmora
