#include <dlfcn.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/window.hpp"

// The module's bytes, linked into the program by the build.
extern "C" const unsigned char brask_window_module_start[];
extern "C" const unsigned char brask_window_module_end[];

namespace brask::shell {
namespace {

// Loads the module from an anonymous in-memory file, so the program stays one file (the
// self-updater replaces just that) and nothing is written to disk.
std::expected<const WindowModule*, std::string> load_window_module() {
  static std::expected<const WindowModule*, std::string> loaded =
      []() -> std::expected<const WindowModule*, std::string> {
    int fd = memfd_create("brask-window", MFD_CLOEXEC);
    if (fd < 0) return std::unexpected(fmt::format("memfd_create: {}", std::strerror(errno)));
    const unsigned char* at = brask_window_module_start;
    while (at < brask_window_module_end) {
      ssize_t n = write(fd, at, static_cast<size_t>(brask_window_module_end - at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        int error = errno;
        close(fd);
        return std::unexpected(fmt::format("writing the window module: {}", std::strerror(error)));
      }
      at += n;
    }
    auto path = fmt::format("/proc/self/fd/{}", fd);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    close(fd);
    if (!handle) return std::unexpected(fmt::format("loading the window module: {}", dlerror()));
    using Entry = const WindowModule* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "brask_window_module"));
    const WindowModule* module = entry ? entry() : nullptr;
    if (!module || module->abi != kWindowModuleAbi) {
      return std::unexpected(std::string("the window module does not match this program"));
    }
    // The module stays loaded: GTK cannot be unloaded.
    return module;
  }();
  return loaded;
}

}  // namespace

std::expected<void, std::string> run_window(App& app, const WindowConfig& window,
                                            const PageConfig& page, const OnReady& on_ready) {
  auto module = load_window_module();
  if (!module) return std::unexpected(module.error());
  return (*module)->run(app, window, page, on_ready);
}

}  // namespace brask::shell
