#pragma once
// A fresh folder under the system's temporary directory, removed with
// everything in it when the object is destroyed.

#include <filesystem>
#include <string>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The whole content of the file at `path` ("" when it cannot be read).
std::string read_file(const std::filesystem::path& path);

// Creates or replaces the file at `path` with `text`.
void write_file(const std::filesystem::path& path, const std::string& text);

// Sets an environment variable for the lifetime of the object, then restores
// the previous value (or unsets it).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);  // value nullptr unsets
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_value_ = false;
  std::string old_value_;
};

}  // namespace testsupport
