#pragma once

#include "core/git/Merge.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit {

// A branch as the review tab shows it: where it stands against its base and whether it can
// be merged there.
struct MergeSnapshot {
    std::optional<QString> branch; // none for a detached HEAD
    QString base;
    qint64 ahead = 0;
    qint64 behind = 0;
    MergeReadiness readiness;
    QStringList subjects; // the subjects of the commits ahead
    bool operator==(const MergeSnapshot &) const = default;
};

// What the review tab reads of the merge service and asks of it.
class MergeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::optional<MergeSnapshot> snapshot() const = 0;
    virtual bool busy() const = 0;
    virtual std::optional<QString> failure() const = 0; // already in the user's language
    virtual std::optional<QString> mergedInto() const = 0;
    virtual bool conflicted() const = 0;

    virtual void load(const QString &path) = 0;
    virtual void merge(const QString &path) = 0;
    virtual void abortMerge(const QString &path) = 0;

Q_SIGNALS:
    void changed();
};

} // namespace kavrit
