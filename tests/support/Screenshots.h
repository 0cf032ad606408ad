#pragma once

#include <QDir>
#include <QString>

namespace kavrit::test {

// Where a test saves a screenshot for a look: $KAVRIT_SCREENSHOT_DIR, else "screenshots" in
// the build folder the tests run in.
inline QString screenshotPath(const QString &name)
{
    const QString dir = qEnvironmentVariableIsSet("KAVRIT_SCREENSHOT_DIR")
                            ? qEnvironmentVariable("KAVRIT_SCREENSHOT_DIR")
                            : QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

} // namespace kavrit::test
