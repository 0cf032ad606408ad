#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

namespace kavrit {

// A problem the user must know of, in words looked up when it is shown (so it follows the
// language), with the file it concerns.
struct Notice {
    QString id;           // one notice per id: posting the same id again replaces it
    QString textKey;      // localisation key of the text
    QVariantList args;    // the text's arguments
    QString file;         // the file it is about (a copy kept aside, say); may be empty

    QString text() const;
    bool operator==(const Notice &) const = default;
};

// The notices every part raises the same way.
namespace Notices {
// A file that did not read (in full) was renamed or copied aside to `keptAs`.
Notice keptAside(const QString &path, const QString &keptAs);
// A file that did not read could not be kept aside either; it is left alone.
Notice unreadable(const QString &path);
// Writing a file failed; `reason` is the system's words. Its id is writeFailedID(path).
Notice writeFailed(const QString &path, const QString &reason);
QString writeFailedID(const QString &path);
} // namespace Notices

// The notices not yet dismissed, in the order they were raised. The application makes one
// before anything that may post; the main window's notice strip shows them, so a notice
// raised before the window exists waits until it is shown.
class NoticeBoard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QList<Notice> &notices() const { return m_notices; }
    void post(const Notice &notice);
    // Taken down by the user, or because the problem went away.
    void dismiss(const QString &id);

Q_SIGNALS:
    void changed();

private:
    QList<Notice> m_notices;
};

} // namespace kavrit
