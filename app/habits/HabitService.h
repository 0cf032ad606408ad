#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace kavrit {

// A request the user keeps making, found in the transcripts.
struct HabitCluster {
    QString id;
    QString summary;
    bool operator==(const HabitCluster &) const = default;
};

// The user's working habits: the repeated requests worth turning into skills. The scanner
// that fills the suggestions comes with the habits themselves; until then there are none.
class HabitService : public QObject {
    Q_OBJECT
public:
    explicit HabitService(QObject *parent = nullptr);

    const QList<HabitCluster> &suggestions() const { return m_suggestions; }
    void setSuggestions(QList<HabitCluster> suggestions);

Q_SIGNALS:
    void suggestionsChanged();

private:
    QList<HabitCluster> m_suggestions;
};

} // namespace kavrit
