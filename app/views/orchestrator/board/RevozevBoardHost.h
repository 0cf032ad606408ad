#pragma once

#include "core/shell/SessionModels.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class QWidget;

namespace kavrit {

// What the run board needs of the workspace: tabs, sessions, panes and dev servers. The
// store's side implements it; every call is one user action.
class RevozevBoardHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The live status of a session, none when no live session has the id.
    virtual std::optional<SessionStatus> sessionStatus(const QUuid &sessionID) const = 0;
    // The screen of its CLI's own a session's CLI left its task for (codex's agent command
    // center), in the CLI's words; none while it is at its task.
    virtual std::optional<QString> leftTask(const QUuid &sessionID) const = 0;
    // Opens the block's tab, or brings back the one already open.
    virtual void openRevozevTask(const QString &blockID, const QString &title, const QUuid &runID,
                                 const Project &project) = 0;
    // A live or ended session's own terminal, screen and scrollback: focused where it shows,
    // else in a tab of its own named by the title.
    virtual void showSession(const Project &project, const QUuid &sessionID, const QString &title) = 0;
    // A shell in a folder, in a pane of the project's active surface.
    virtual void startShell(const Project &project, const QString &title, const QString &folder) = 0;
    // A diff tab over a checkout of its own against a ref, listing every changed file.
    virtual void openCheckoutDiff(const Project &project, const QString &title, const QString &checkout,
                                  const QString &ref) = 0;
    // The address of a dev server serving the folder, none when none is known.
    virtual std::optional<QString> serverFor(const QString &folder) const = 0;
    // A service session running a command in a folder, placed in the run's surface.
    virtual void startService(const Project &project, const QUuid &surfaceID, const QString &folder,
                              const QString &command, const QString &title) = 0;
    // A browser pane in the run's surface at an address (none: empty).
    virtual void openBrowser(const Project &project, const QUuid &surfaceID, const std::optional<QString> &url) = 0;
    virtual void activateSurface(const Project &project, const QUuid &surfaceID) = 0;
    virtual void closeSurface(const Project &project, const QUuid &surfaceID) = 0;
    // The panes of a surface's own tree; the terminals in them are the sessions' own views,
    // moved in, never made again.
    virtual QWidget *createPaneTree(const Project &project, const QUuid &surfaceID, QWidget *parent) = 0;
    // The workers whose CLIs ask now, in block order: a pane tree made above shows one of them
    // alone while its terminal would show too few rows for its dialog among the others, or
    // its CLI cut the dialog's answers off.
    virtual void giveRoom(QWidget *paneTree, const QList<QUuid> &asking) = 0;
    // Whether a pane tree made above, on screen, shows the worker with all its room: alone, or
    // the only one, since long enough for its CLI to have drawn itself at that size.
    virtual bool hasRoom(QWidget *paneTree, const QUuid &sessionID) const = 0;
    // Whether a pane tree made above shows one worker's terminal alone: the room given to it, or
    // the tree's only worker.
    virtual bool showsAlone(QWidget *paneTree) const = 0;

Q_SIGNALS:
    // A session started, ended or changed status, or its CLI left its task or came back to it.
    void sessionsChanged();
    // The dev servers found listening changed.
    void serversChanged();
    // A pane tree made above gave the room to another worker, or its CLI had time to draw
    // itself there.
    void roomChanged();
};

} // namespace kavrit
