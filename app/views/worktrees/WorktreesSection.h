#pragma once

#include "app/services/git/GitStateWatcher.h"
#include "app/views/worktrees/WorktreeRow.h"
#include "core/shell/SessionModels.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <optional>

class QFrame;
class QVBoxLayout;

namespace kavrit {

class IconButton;
class PanelSectionHeader;
class WorkspaceActions;
class WorktreeService;

// The collapsible section of a project's isolated worktrees (branches under "kavrit/") that
// exist, read again whenever the repository's worktrees move: one row each with how safe a
// removal would be and its commits against the base, and on hover open a workspace there,
// reveal, merge and delete (asking first when work would be lost or something works in it,
// which then ends before the worktree goes).
// A host places it and calls setProject(); it needs nothing else of its host.
class WorktreesSection : public QWidget {
    Q_OBJECT
public:
    using RowState = WorktreeRowState;
    // A removal that asks first: for what it would lose (`concern`), or what works in the
    // folder and ends with it (`ending`, the sessions' names), or both.
    struct PendingRemoval {
        QString path;
        std::optional<RemovalConcern> concern;
        QStringList ending;
        bool operator==(const PendingRemoval &) const = default;
    };

    WorktreesSection(WorktreeService &service, WorkspaceActions &actions, QWidget *parent = nullptr);

    void setProject(const Project &project);
    const std::optional<Project> &project() const { return m_project; }

    // The panel's view state, keyed by worktree folder.
    const QSet<QString> &busy() const { return m_busy; }
    const QHash<QString, QString> &errors() const { return m_errors; }
    const QSet<QString> &merged() const { return m_merged; }
    const std::optional<PendingRemoval> &confirming() const { return m_confirming; }
    const QHash<QString, RowState> &rowStates() const { return m_rowStates; }
    bool isCollapsed() const;
    void setCollapsed(bool collapsed);
    WorktreeRow *row(const QString &path) const { return m_rows.value(path); }
    QList<WorktreeRow *> rows() const;
    QFrame *confirmation() const { return m_popover; }

    // The actions of a row.
    void open(const WorktreeEntry &entry);
    void reveal(const WorktreeEntry &entry);
    void merge(const WorktreeEntry &entry);
    void requestRemoval(const WorktreeEntry &entry);
    void deleteAnyway(const WorktreeEntry &entry);
    void cancelRemoval();

    static QString leafName(const WorktreeEntry &entry);
    static QString concernText(RemovalConcern concern);
    // Blocking (never the GUI thread): how safe removing the entry would be.
    static RemovalVerdict removalVerdict(const WorktreeEntry &entry, const QString &projectFolder);

protected:
    void changeEvent(QEvent *event) override;

private:
    void onEntries(const QUuid &projectID);
    void rebuildRows();
    void syncRow(const QString &path);
    void loadRowStates(const QList<WorktreeEntry> &entries);
    void showConfirmation(const WorktreeEntry &entry);
    void remove(const WorktreeEntry &entry, const Project &project, bool force);
    void removalFinished(const QString &path, bool removed, bool closeSurfaces);
    QString removalFailureText() const;
    void retranslate();

    WorktreeService &m_service;
    WorkspaceActions &m_actions;
    std::optional<Project> m_project;
    std::optional<QList<WorktreeEntry>> m_lastList;
    GitStateWatcher m_git;

    QSet<QString> m_busy;
    QHash<QString, QString> m_errors;
    QSet<QString> m_merged;
    std::optional<PendingRemoval> m_confirming;
    QHash<QString, RowState> m_rowStates;

    PanelSectionHeader *m_header;
    IconButton *m_add;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QHash<QString, WorktreeRow *> m_rows;
    QPointer<QFrame> m_popover;
};

} // namespace kavrit
