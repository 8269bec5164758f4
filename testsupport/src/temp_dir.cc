/*
 * Gives tests a private temporary directory that is removed on destruction, whole-file read and
 * write helpers, and an environment variable override that is undone on destruction.
 */
#include "testsupport/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace testsupport {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillet-test-XXXXXX").string();
  // mkdtemp fills in the trailing XXXXXX inside the buffer, so pattern then holds the created
  // path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Giving the owner full permissions first lets remove_all delete a directory that a test made
  // read-only; errors are caught in ec so the destructor never throws.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // Records whether the variable existed, so the destructor unsets it instead of setting it to an
  // empty value.
  if (const char* old = std::getenv(name)) {
    had_value_ = true;
    old_value_ = old;
  }
  // A null value unsets the variable for the object's lifetime.
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_value_) {
    setenv(name_, old_value_.c_str(), 1);
  } else {
    unsetenv(name_);
  }
}

}  // namespace testsupport
