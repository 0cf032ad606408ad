// Tests on xcb talk to D-Bus, whose client library keeps its buffers until exit. Only the
// first environment entry of a discovered test reaches it, so the suppression file named in
// the environment is not seen here; the same suppression is compiled in instead.
extern "C" const char *__lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
