#pragma once

#include <thread>

class QApplication;

namespace kavrit {

// The whole program: parses the command line, builds the application and runs it.
int runKavrit(int argc, char **argv);

// What the program does between its QApplication and its services: the style and palette,
// the warm-up threads behind the window's construction, quit-on-last-window off and the
// first frame armed. The threads are joined (stopped early if need be) when this goes.
// `bench_window_start` starts through it too, so it times the program's own start.
class WindowStart {
public:
    explicit WindowStart(QApplication &app);

private:
    std::jthread m_glyphs;
    std::jthread m_fonts;
    std::jthread m_bus;
};

} // namespace kavrit
