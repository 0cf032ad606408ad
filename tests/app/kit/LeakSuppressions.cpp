// The X11 platform plugin talks to the session bus; the D-Bus client library keeps its
// connection buffers until the process ends. The same rule as tests/lsan.supp, built into
// this program because it is the one that runs on a real display.
extern "C" const char *__lsan_default_suppressions();
extern "C" const char *__lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
