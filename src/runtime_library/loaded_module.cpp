#include "runtime_library/loaded_module.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <vector>

namespace brask::runtime_library {
namespace {

std::string loader_text(std::string_view fallback) {
  const char* text = ::dlerror();
  return text ? std::string(text) : std::string(fallback);
}

}  // namespace

std::expected<std::shared_ptr<LoadedModule>, std::string> LoadedModule::load(
    const VerifiedLibrary& library) {
  // The loader knows modules by the name they were opened under and hands back a loaded one
  // for the same name without opening anything. A descriptor number is reused once closed, so
  // "/proc/self/fd/N" may still name a module loaded from another file earlier: pick a number
  // that names none. The duplicates stay open while looking, so each try gets a new number.
  std::vector<int> tried;
  auto close_tried = [&] {
    for (int fd : tried) ::close(fd);
  };
  int fd = library.fd();
  for (int attempt = 0; attempt < 64; ++attempt) {
    auto path = fmt::format("/proc/self/fd/{}", fd);
    if (void* other = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
      ::dlclose(other);
      fd = ::fcntl(library.fd(), F_DUPFD_CLOEXEC, 0);
      if (fd < 0) break;
      tried.push_back(fd);
      continue;
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    close_tried();
    if (!handle) return std::unexpected(loader_text("the library could not be loaded"));
    return std::shared_ptr<LoadedModule>(new LoadedModule(handle));
  }
  close_tried();
  return std::unexpected(fmt::format("no free name to load {} under", library.name()));
}

LoadedModule::~LoadedModule() { ::dlclose(handle_); }

std::expected<void*, std::string> LoadedModule::symbol(const char* name) const {
  ::dlerror();
  void* found = ::dlsym(handle_, name);
  if (!found) return std::unexpected(loader_text(fmt::format("undefined symbol: {}", name)));
  return found;
}

}  // namespace brask::runtime_library
