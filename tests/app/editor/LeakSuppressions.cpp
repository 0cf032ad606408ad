// The shared list, and the objects Qt PDF's loader and its view's kinetic scroller keep to
// the end of the process.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
           "leak:libQt6WebEngineCore.so\n"
           "leak:libfontconfig.so\n"
           "leak:libudev.so\n"
           "leak:_dri.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:libQt6Pdf.so\n"
           "leak:QScroller::grabGesture\n";
}
