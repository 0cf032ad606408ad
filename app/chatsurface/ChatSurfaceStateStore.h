#pragma once

#include "core/shell/SessionModels.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace kavrit {

// The per-surface state of every chat surface that is not part of the workspace file: which
// agent it talks to and how, and what is half-typed in its composer.
class ChatSurfaceStateStore : public QObject {
    Q_OBJECT
public:
    struct Selection {
        std::optional<SessionKind> agent;
        std::optional<QUuid> preset;
        std::optional<QString> model;
        std::optional<QString> chatMode;
        std::optional<QString> briefing;
        std::optional<QString> permission;
        bool operator==(const Selection &) const = default;
    };
    struct Composer {
        QString draft;
        QStringList attachments;  // file paths
        bool operator==(const Composer &) const = default;
    };
    struct State {
        Selection selection;
        Composer composer;
        bool operator==(const State &) const = default;
    };

    explicit ChatSurfaceStateStore(QObject *parent = nullptr) : QObject(parent) {}

    const QHash<QUuid, State> &states() const { return m_states; }
    std::optional<State> state(const QUuid &surfaceID) const;
    // None removes the surface's entry.
    void setState(const QUuid &surfaceID, const std::optional<State> &state);

Q_SIGNALS:
    void stateChanged(const QUuid &surfaceID);

private:
    QHash<QUuid, State> m_states;
};

} // namespace kavrit
