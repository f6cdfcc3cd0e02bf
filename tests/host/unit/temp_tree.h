/*
 * Makes a uniquely named folder under the system's temporary directory, fills and reads it through
 * paths relative to its root, and removes it with all its contents when the object goes.
 */
#pragma once

// A throw-away folder tree for tests that touch the file system.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tarnwell::testing {

class TempTree {
 public:
  TempTree() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarnwell-test-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    // Links in the temporary directory's own path are resolved, so paths built on root_ compare
    // equal to resolved ones.
    root_ = std::filesystem::canonical(made).string();
  }
  ~TempTree() {
    std::error_code ec;
    // With an error code a failed removal does not throw from the destructor; links are removed,
    // not followed.
    std::filesystem::remove_all(root_, ec);
  }
  // A copy's destructor would remove the folder while the other object still uses it.
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

  std::string dir(const std::string& rel) const {
    std::filesystem::create_directories(path(rel));
    return path(rel);
  }
  std::string file(const std::string& rel, const std::string& content = "x") const {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    // The temporary stream closes at the end of this statement, so the content is flushed before
    // the caller gets the path.
    std::ofstream(path(rel), std::ios::binary) << content;
    return path(rel);
  }
  // A symlink at `rel` pointing to `target` (absolute, or relative to the link).
  std::string link(const std::string& rel, const std::string& target) const {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    if (::symlink(target.c_str(), path(rel).c_str()) != 0) throw std::runtime_error("symlink failed");
    return path(rel);
  }
  std::string read(const std::string& abs) const {
    std::ifstream f(abs, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

 private:
  std::string root_;
};

}  // namespace tarnwell::testing
