#pragma once

#include <QSet>
#include <QString>
#include <QStringView>

namespace kavrit {

// Background tasks a Claude agent launched and that have not reported back yet.
struct AsyncTaskLedger {
    QSet<QString> open;

    int openCount() const { return static_cast<int>(open.size()); }
    bool isEmpty() const { return open.isEmpty(); }
    void reset() { open.clear(); }
    // Newly appended transcript text, any number of lines.
    void ingest(QStringView text);

    bool operator==(const AsyncTaskLedger &) const = default;
};

} // namespace kavrit
