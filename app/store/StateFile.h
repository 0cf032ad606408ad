#pragma once

#include "app/base/KeepAside.h"
#include "app/platform/AtomicFile.h"
#include "core/workspace/StateFileCodec.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace kavrit {

// The workspace state file on disk. Read once at start: a file that does not parse is kept
// aside and reported, never silently replaced. Written whole and atomically, so a kill
// leaves either the previous file or the new one; edits in a row are written at most once
// per saveDelayMs, the last one always within saveDelayMs.
class StateFile : public QObject {
    Q_OBJECT
public:
    static constexpr int saveDelayMs = 250;

    // `readOnly`: another copy of the program owns the file; this one never writes it.
    StateFile(const QString &path, bool readOnly, QObject *parent = nullptr);
    // Waits for its writes in progress.
    ~StateFile() override;

    const QString &path() const { return m_path; }
    // Why the file was set aside at start-up; empty when it loaded.
    const QString &issue() const { return m_issue; }
    // A newer version wrote it: the copy kept aside holds what this one does not know.
    bool fromNewerVersion() const { return m_fromNewerVersion; }

    // Reads and decodes the file; none when there is none or it is unreadable as a whole.
    // Removes what a save cut short left behind.
    std::optional<StateFileCodec::Contents> load(const StateFileCodec::Titles &titles);

    // An edit happened: saveDue follows within saveDelayMs.
    void requestSave();
    bool isSavePending() const { return m_timer.isActive(); }
    // A write asked for has not landed yet.
    bool isWriting() const { return m_writing > 0; }
    // Ends a pending save and writes the bytes off this thread, after any write in progress;
    // `done` and saved() follow on this thread. False (and nothing written) when this run may
    // not write the file.
    bool write(const QByteArray &bytes, std::function<void(bool written)> done);
    // Ends a pending save and writes the bytes on this thread (a quit's last save), after a
    // write in progress; whether they reached the disk.
    bool writeNow(const QByteArray &bytes);
    // Ends a pending save without writing (nothing changed since the last write).
    void cancelSave() { m_timer.stop(); }

Q_SIGNALS:
    // Time to write: the owner answers with write().
    void saveDue();
    // How each write ended; after a failure the file on disk is the one before it.
    void saved(const QString &path, const platform::WriteOutcome &outcome);
    void issueChanged();
    void keptAside(const QString &path, const QString &keptAs);
    // A file that did not read could not be kept aside either.
    void unreadable(const QString &path);

private:
    bool canWrite() const;
    void report(const QStringList &problems, bool wholeFile);
    void removeCutShortSaves() const;
    void finish(const platform::WriteOutcome &outcome);

    QString m_path;
    bool m_readOnly = false;
    // A file that could be neither read nor kept aside is never replaced by this run.
    bool m_protected = false;
    bool m_fromNewerVersion = false;
    QString m_issue;
    QTimer m_timer;
    int m_writing = 0;
};

} // namespace kavrit
