// Linked into the programs of sanitizer builds only. The desktop libraries behind the window
// (fontconfig, GLib, GTK, WebKit and its script engine) keep memory until the process ends;
// the leak checker is told so here, so that it reports our own leaks only. OpenSSL keeps
// per-thread state for the pool threads that are still parked when the process exits.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libcrypto.so\n"
         "leak:libfontconfig.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libdbus-1.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libcairo.so\n";
}
