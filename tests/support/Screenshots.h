#pragma once

#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QWidget>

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

// The window with a sheet of its own drawn where it stands, from the widgets themselves: a grab
// of the screen may still show what the window drew before the sheet came.
inline bool saveWindowWithSheet(QWidget &window, QWidget &sheet, const QString &name)
{
    QPixmap shot = window.grab();
    QPainter painter(&shot);
    painter.drawPixmap(sheet.mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0)), sheet.grab());
    painter.end();
    return shot.save(screenshotPath(name));
}

} // namespace kavrit::test
