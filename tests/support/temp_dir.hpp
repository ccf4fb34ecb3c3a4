#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace brask::testing {

// A fresh folder below the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void write_text(const std::filesystem::path& path, const std::string& text);
std::string read_text(const std::filesystem::path& path);
// The file's inode number (0 when it cannot be read): tells a file rewritten in place from one
// replaced by another.
ino_t inode(const std::filesystem::path& path);

}  // namespace brask::testing
