#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace kavrit {

// One prompt of a pasted task list and its progress.
struct DispatchTask {
    struct State {
        enum class Kind { failed, queued, launching, running, finished };
        Kind kind = Kind::queued;
        QString message;  // failed only

        bool operator==(const State &) const = default;
    };

    QUuid id;
    QString prompt;
    State state;

    bool operator==(const DispatchTask &) const = default;
};

namespace Dispatch {

// One prompt per line; markdown bullets and open check boxes are dropped, ticked boxes skipped.
QStringList parse(const QString &text);
// How many queued tasks may start now. Quota below 0.25 runs one at a time, below 0.1 none.
qint64 launchable(qint64 queued, qint64 running, qint64 maxConcurrent, std::optional<double> quotaRemaining);

} // namespace Dispatch

} // namespace kavrit
