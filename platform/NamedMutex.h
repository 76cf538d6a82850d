#pragma once
// Named mutexes as the programs use them: to learn whether another live process of the user
// already holds a name. A name exists while any process keeps a handle to it open; it ends when
// the last handle is closed or its process dies, however it dies. Names are case-sensitive and
// any text is a valid name. Waiting for and releasing ownership, which the programs never use,
// is not offered.
#include <string>
#include <string_view>

namespace velmora {

class NamedMutex {
public:
  NamedMutex() = default;  // no handle
  ~NamedMutex() { Close(); }
  NamedMutex(NamedMutex&& other) noexcept;
  NamedMutex& operator=(NamedMutex&& other) noexcept;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // CreateMutex: a handle to the name, creating it when nobody holds it. AlreadyExisted() tells
  // whether it existed before. No handle (IsOpen() false, ErrorText() says why) only when the
  // name cannot be created at all.
  static NamedMutex Create(std::string_view name);
  // OpenMutex: a handle when the name exists, else no handle.
  static NamedMutex Open(std::string_view name);

  bool IsOpen() const { return fd_ >= 0; }
  explicit operator bool() const { return IsOpen(); }
  bool AlreadyExisted() const { return alreadyExisted_; }
  const std::string& ErrorText() const { return error_; }

  // Releases this handle; the name ends when it was the last one.
  void Close();

private:
  int fd_ = -1;
  bool alreadyExisted_ = false;
  std::string error_;
};

// The lock file that stands for a name: a file in RuntimeDir() whose name is the mutex name with
// every byte outside [A-Za-z0-9_.-] written as %XX; a long name is cut and completed by a hash
// of the whole name.
std::string NamedMutexFile(std::string_view name);

}  // namespace velmora
