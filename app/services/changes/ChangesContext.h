#pragma once

#include "core/shell/SessionModels.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace kavrit {

// What the trailing panel's tabs and the diff surface need of the application: the selected
// project, the checkout it works in, its settled sessions, and the few actions they start.
class ChangesContext : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::optional<Project> selectedProject() const = 0;
    // The worktree of the project's active surface, else the project's folder.
    virtual QString checkoutPath(const Project &project) const = 0;
    // The worktree a surface works in, else the project's folder.
    virtual QString surfaceCheckout(const QUuid &surfaceID, const Project &project) const = 0;
    // Sessions of the project that are waiting, idle or done.
    virtual int settledSessionCount(const QUuid &projectID) const = 0;

    virtual void openFile(const QString &path, const QString &title, const Project &project, bool pin) = 0;
    // A diff tab for the path (as a preview), working in the active surface's checkout.
    virtual void openDiff(const QString &path, const QString &title, const Project &project) = 0;
    // A new chat of the kind in `folder`, as a split pane or a new tab, with the prompt sent.
    virtual void startChat(SessionKind kind, const QString &prompt, const QString &title, bool split,
                           const Project &project, const QString &folder) = 0;
    virtual void showChangesTab() = 0;
    // Closes every page, then opens the settings page unless it was open.
    virtual void toggleSettings() = 0;

Q_SIGNALS:
    // The selected project or its active surface changed.
    void checkoutChanged();
    // A session started, ended or changed status.
    void sessionsChanged();
};

} // namespace kavrit
