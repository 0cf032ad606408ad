#pragma once

#include "app/platform/AtomicFile.h"
#include "app/store/StoreTypes.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace kavrit {

// The plans agents proposed during this run (kept for the run only), each written as a
// markdown file with its record in the project's "plans/<project id>/index.json".
class PlanBook : public QObject {
    Q_OBJECT
public:
    // `dataFolder`: the folder holding "plans/".
    explicit PlanBook(const QString &dataFolder, QObject *parent = nullptr);

    const QMap<QString, ChatPlanDraft> &drafts() const { return m_drafts; }
    std::optional<ChatPlanDraft> draft(const QString &key) const;
    void put(const QString &key, const ChatPlanDraft &draft);
    // A new draft with its pending record, written at once; false when the key is known.
    bool open(const ChatPlan &plan, const QString &key, const QUuid &sessionID, const QUuid &projectID);
    // False when nothing changed.
    bool setEdited(const QString &key, const QString &text);
    // `built` holds only for a plan that reached its builder (`delivered`); otherwise the
    // record keeps its outcome and false is returned.
    bool setOutcome(const QString &key, PlanRecord::Outcome outcome, bool delivered);

    QString folder(const QUuid &projectID) const;   // created on demand
    std::optional<QString> fileURL(const QString &key) const;
    // Writes the draft's file and its record into the index; an index that does not parse is
    // kept aside and a new one started.
    void writeFile(const QString &key);

Q_SIGNALS:
    void keptAside(const QString &path, const QString &keptAs);
    // How a write of a file of the draft `key` ended; after a failure writeFile(key) tries again.
    void saved(const QString &path, const platform::WriteOutcome &outcome, const QString &key);

private:
    void save(const QString &path, const QByteArray &bytes, const QString &key);

    QString m_dataFolder;
    QMap<QString, ChatPlanDraft> m_drafts;
};

} // namespace kavrit
