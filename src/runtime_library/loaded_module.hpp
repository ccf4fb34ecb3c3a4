#pragma once

#include <expected>
#include <memory>
#include <string>

#include "runtime_library/verified_file.hpp"

namespace brask::runtime_library {

// A native library loaded by the system loader (`dlopen`, RTLD_NOW | RTLD_LOCAL) from a
// verified copy; it is unloaded when the module is destroyed, so share it by `shared_ptr` among
// everything that may still call into it.
class LoadedModule {
 public:
  // The loader's text (`dlerror`) when the copy cannot be loaded.
  static std::expected<std::shared_ptr<LoadedModule>, std::string> load(
      const VerifiedLibrary& library);

  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  // The entry point of that name, looked up now; the loader's text when there is none.
  std::expected<void*, std::string> symbol(const char* name) const;

  // The entry point as a function of type `Fn`.
  template <class Fn>
  std::expected<Fn, std::string> entry(const char* name) const {
    auto found = symbol(name);
    if (!found) return std::unexpected(found.error());
    return reinterpret_cast<Fn>(*found);
  }

 private:
  explicit LoadedModule(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace brask::runtime_library
