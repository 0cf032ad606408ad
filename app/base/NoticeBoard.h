#pragma once

#include "app/platform/AtomicFile.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <functional>
#include <optional>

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
// A file written by a newer version of the program: a copy was kept as `keptAs` before this
// version writes it without what it does not know.
Notice newerKeptAside(const QString &path, const QString &keptAs);
// The one notice of every file that cannot be saved, in the words of the last failure.
QString unsavedID();
Notice unsaved(const QStringList &paths, const platform::WriteOutcome &why);
} // namespace Notices

// The notices not yet dismissed, in the order they were raised. The application makes one
// before anything that may post; the main window's notice strip shows them, so a notice
// raised before the window exists waits until it is shown.
class NoticeBoard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    NoticeBoard(QObject *parent = nullptr);

    const QList<Notice> &notices() const { return m_notices; }
    void post(const Notice &notice);
    // Taken down by the user, or because the problem went away.
    void dismiss(const QString &id);

    // Saving. Every file the program keeps reports how its writes end: while some cannot be
    // saved, one notice names them and why (once: a retry that fails the same way leaves it
    // as it is, dismissed or not), and it goes when they all are saved. `retry`, while
    // `context` lives, writes the file again: on a slow timer while it fails, and before a
    // quit (retryUnsaved).
    // A failure without a retry (a cache the next scan writes anew) leaves the notice once
    // another file is saved.
    static constexpr int retryMs = 15000;
    void reportSave(const QString &path, const platform::WriteOutcome &outcome, const QObject *context = nullptr,
                    std::function<void()> retry = {});
    // The files not saved, oldest failure first, and the notice that names them.
    QStringList unsavedFiles() const;
    std::optional<Notice> unsavedNotice() const;
    void retryUnsaved();
    bool isRetrying() const { return m_retry.isActive(); }

Q_SIGNALS:
    void changed();

private:
    struct Unsaved {
        QString path;
        platform::WriteOutcome why;
        QPointer<const QObject> context;
        bool hasContext = false;
        std::function<void()> retry;
    };
    void saveFailed(const QString &path, const platform::WriteOutcome &why, const QObject *context,
                    std::function<void()> retry);
    void saved(const QString &path);
    void showUnsaved();

    QList<Notice> m_notices;
    QList<Unsaved> m_unsaved;
    // The unsaved notice last posted, so a retry does not bring back one the user dismissed.
    std::optional<Notice> m_unsavedShown;
    QTimer m_retry;
};

} // namespace kavrit
