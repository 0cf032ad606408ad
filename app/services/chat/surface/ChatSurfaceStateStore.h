#pragma once

#include "core/chat/AgentSpec.h"
#include "core/chat/ChatMode.h"
#include "core/shell/SessionModels.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

namespace kavrit {

// What the user chose for one chat surface: agent, preset, model and chat mode, with the
// mode's bookkeeping. Every view of the surface works on the same object.
class ChatSurfaceSelection : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    std::optional<SessionKind> kind;
    std::optional<AgentSpec> spec;
    std::optional<QString> model;
    ChatMode mode = ChatMode::agent;
    // The next prompt that is not a slash command carries the mode's briefing.
    bool briefingPending = false;
    // The Claude permission mode that ran before plan or ask mode, put back when leaving them.
    std::optional<QString> permissionBeforeMode;

    // Emitted by whoever edits the fields.
    void notifyChanged() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
};

// The half-typed prompt of one chat surface and the files attached to it.
class ChatSurfaceComposer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QString &draft() const { return m_draft; }
    void setDraft(const QString &draft);
    const QStringList &attachments() const { return m_attachments; }   // file paths, in order added
    // False when the path is already attached.
    bool appendAttachment(const QString &path);
    void removeAttachment(const QString &path);
    void clearAttachments();
    void setAttachments(const QStringList &paths);

Q_SIGNALS:
    void draftChanged();
    void attachmentsChanged();

private:
    QString m_draft;
    QStringList m_attachments;
};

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

    // The live pair every view of a surface shares; made on first use. The store and each view
    // of the surface own it together, so a view that goes after its surface was dropped (its
    // deletion is deferred) never reads freed state.
    struct Surface {
        std::shared_ptr<ChatSurfaceSelection> selection;
        std::shared_ptr<ChatSurfaceComposer> composer;
    };

    Surface surface(const QUuid &surfaceID);
    bool hasSurface(const QUuid &surfaceID) const { return m_surfaces.contains(surfaceID); }

    const QHash<QUuid, State> &states() const { return m_states; }
    std::optional<State> state(const QUuid &surfaceID) const;
    // None removes the surface's entry and lets go of its live pair.
    void setState(const QUuid &surfaceID, const std::optional<State> &state);

Q_SIGNALS:

private:
    QHash<QUuid, State> m_states;
    QHash<QUuid, Surface> m_surfaces;
};

} // namespace kavrit
