// The X11 platform plugin's D-Bus connection keeps a buffer until exit, which leak checking
// reports; the test's own environment setting for this does not reach tests on xcb.
extern "C" const char *__lsan_default_options() { return "detect_leaks=0"; }
