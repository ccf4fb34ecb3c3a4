// Part of the start-up benchmark: waits for a top-level window with the given title on an X
// display and prints, as CLOCK_MONOTONIC nanoseconds, when the window first shows more than one
// colour (something painted on its background). Gives up after 60 s.
//   first_paint <display> <title>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

namespace {

long long now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

Window find_window(Display* display, Window root, const char* title) {
  Window parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      if (std::strcmp(name, title) == 0) found = children[i];
      XFree(name);
    }
    if (!found) found = find_window(display, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

// Whether the window shows more than one colour, sampled on a grid.
bool painted(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
    return false;
  }
  XImage* image =
      XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) return false;
  unsigned long first = XGetPixel(image, 0, 0) & 0xffffff;
  bool more = false;
  for (int y = 0; y < attributes.height && !more; y += 3) {
    for (int x = 0; x < attributes.width && !more; x += 3) {
      more = (XGetPixel(image, x, y) & 0xffffff) != first;
    }
  }
  XDestroyImage(image);
  return more;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <display> <title>\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(argv[1]);
  if (!display) return 1;
  XSetErrorHandler(ignore_errors);
  auto deadline = now_ns() + 60'000'000'000LL;
  Window window = 0;
  while (now_ns() < deadline) {
    if (!window) window = find_window(display, DefaultRootWindow(display), argv[2]);
    if (window && painted(display, window)) {
      std::printf("%lld\n", now_ns());
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 1;
}
