#pragma once
// Libraries loaded at run time and bound by export name.
#include <string>
#include <string_view>

namespace velmora {

class DynamicLibrary {
public:
  DynamicLibrary() = default;  // nothing loaded
  ~DynamicLibrary() { Unload(); }
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads the library file at `path`, resolving all its imports now. A path without a separator
  // is looked for the way the OS loader looks for library names. On failure nothing is loaded
  // and ErrorText() holds the loader's text.
  static DynamicLibrary Load(const std::string& path);

  bool IsLoaded() const { return handle_ != nullptr; }
  explicit operator bool() const { return IsLoaded(); }
  const std::string& Path() const { return path_; }
  const std::string& ErrorText() const { return error_; }

  // The address of the export, or nullptr when the library has none of that name.
  void* Symbol(const char* name) const;
  template <class Function>
  Function* Bind(const char* name) const {
    return reinterpret_cast<Function*>(Symbol(name));
  }

  // Unloads the library (the OS keeps it while other loads of the same file are open).
  void Unload();

private:
  void* handle_ = nullptr;
  std::string path_;
  std::string error_;
};

// The file name here of a library that the system names "X.dll": "X.so", folder kept. A final
// ".dll" is replaced whatever its case; other names are returned as they are.
std::string LibraryFileName(std::string_view systemName);

// The program's module instance: one value for the running program, the same in every library
// of the process that asks.
const void* ProgramInstance();

}  // namespace velmora
