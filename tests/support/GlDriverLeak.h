#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <dlfcn.h>

namespace kavrit::test {

// The GL driver that the web engine's shared context loaded keeps one-time allocations, and
// closing the display at exit unloads it before the leak check runs: its frames then belong
// to no module a suppression could name. A test program that used the engine keeps the
// driver's libraries loaded to the end (a plain dlopen of what is already mapped, after
// the tests, outside any loader callback), so the suppressions of "_dri.so" and
// "libGLX_mesa.so" match them.
inline void keepGlDriverNamedForLeakCheck()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype path = line.indexOf('/');
        if (path < 0 || !(line.contains("_dri.so") || line.contains("libGLX_mesa.so")))
            continue;
        if (void *handle = ::dlopen(line.mid(path).constData(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
            ::dlclose(handle);
    }
}

} // namespace kavrit::test
