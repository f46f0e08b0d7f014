// What the POSIX half of the platform layer shares: the user's home folder, and the owner that
// closes folder streams on every path.
#pragma once

#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace sarvex::platform::posix {

// The user's home folder: HOME, else the password database's entry; null when neither has one.
inline const char* user_home() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  const passwd* user = ::getpwuid(::getuid());
  return user != nullptr ? user->pw_dir : nullptr;
}

class ScopedDir {
 public:
  explicit ScopedDir(DIR* dir) : dir_(dir) {}
  ScopedDir(const ScopedDir&) = delete;
  ScopedDir& operator=(const ScopedDir&) = delete;
  ~ScopedDir() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  explicit operator bool() const { return dir_ != nullptr; }
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

}  // namespace sarvex::platform::posix
