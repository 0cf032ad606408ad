// Keeps one client connected to the X server while the tests run. An X server started
// without -noreset (xvfb-run's default) resets whenever its last client leaves, and a test
// program that connects during the reset cannot start at all. With this client holding on,
// the server never empties between two window tests.
//
//   display_keeper hold <file>     returns once a keeper is connected and holds <file>
//   display_keeper release <file>  removes <file>: its keeper sees that and leaves
//
// Built without the sanitizers: it is infrastructure, and it is ended from outside.
#include <QFile>
#include <QFileSystemWatcher>
#include <QGuiApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

int keep(const char *file, int lock, int ready)
{
    // Off the terminal and out of ctest's output pipes, or ctest would wait for this
    // process as part of the setup test.
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::setsid();
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    int argc = 1;
    char name[] = "display_keeper";
    char *argv[] = {name, nullptr};
    // Qt ends the process if the display cannot be reached or the server goes away.
    QGuiApplication app(argc, argv);
    const QString path = QFile::decodeName(file);
    QFileSystemWatcher watcher({path});
    QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, &app, [&] {
        if (!QFile::exists(path))
            app.quit();
    });
    if (!QFile::exists(path))
        return 0;
    const char byte = 1;
    if (::write(ready, &byte, 1) != 1)
        return 1;
    ::close(ready);
    const int rc = app.exec();
    ::close(lock);
    return rc;
}

int hold(const char *file)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return 0;   // no X server: the tests draw offscreen
    const int lock = ::open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        std::fprintf(stderr, "display_keeper: %s: %s\n", file, std::strerror(errno));
        return 1;
    }
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0)
        return 0;   // a keeper from an earlier repeat still holds on
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return 1;
    const pid_t child = ::fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        ::close(ready[0]);
        ::_exit(keep(file, lock, ready[1]));
    }
    // The lock stays with the keeper, which shares this open file.
    ::close(ready[1]);
    char byte = 0;
    ssize_t n;
    do
        n = ::read(ready[0], &byte, 1);
    while (n < 0 && errno == EINTR);
    if (n != 1) {
        std::fprintf(stderr, "display_keeper: could not connect to the X server on %s\n", qgetenv("DISPLAY").constData());
        ::unlink(file);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "hold") == 0)
        return hold(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "release") == 0)
        return ::unlink(argv[2]) == 0 || errno == ENOENT ? 0 : 1;
    std::fprintf(stderr, "usage: display_keeper hold|release <file>\n");
    return 2;
}
