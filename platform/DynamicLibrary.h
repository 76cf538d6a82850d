#pragma once
// Libraries loaded at run time and bound by export name.
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora {

class DynamicLibraryError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class DynamicLibrary {
public:
  // Loads by path; throws DynamicLibraryError with the loader's text.
  explicit DynamicLibrary(const std::string& path);
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  void* Symbol(const char* name) const;  // nullptr when not exported

private:
  void* handle_;
};

// The file name of a library the system calls "X.dll" ("X.so" here).
std::string LibraryFileName(std::string_view systemName);

}  // namespace velmora
