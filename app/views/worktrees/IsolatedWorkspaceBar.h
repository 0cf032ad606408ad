#pragma once

#include "app/services/git/GitStateWatcher.h"
#include "app/services/worktrees/WorktreeService.h"
#include "core/shell/SessionModels.h"
#include "core/workspace/SurfaceMeta.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QFontMetrics;
class QFrame;
class QLabel;
class QPushButton;

namespace kavrit {

class IconButton;
class SmallSpinner;
class WorkspaceActions;

// The strip above a surface that works in an isolated worktree: its branch, what it holds
// against the base, a one-click merge back and throwing it away (asking when work would be
// lost, or when its state cannot be read). A worktree whose folder went outside Kavrit says
// so, and throwing it away tidies up what git keeps of it.
class IsolatedWorkspaceBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 28;

    IsolatedWorkspaceBar(const Project &project, const SurfaceMeta &surface, WorktreeService &service,
                         WorkspaceActions &actions, QWidget *parent = nullptr);

    const QUuid &surfaceID() const { return m_surface.id; }
    void setSurface(const SurfaceMeta &surface);

    void load();
    void merge();
    void discard(bool confirmed);

    const std::optional<WorktreeService::WorkspaceState> &state() const { return m_state; }
    bool stateRead() const { return m_stateRead; }
    bool isWorking() const { return m_working; }
    const std::optional<QString> &failure() const { return m_failure; }
    // What is left of a worktree whose folder is gone; none while it is there.
    const std::optional<WorkspaceIntegration::Loss> &remains() const { return m_remains; }
    // Git's own words behind a refused merge; the failure says it in a sentence.
    const QString &failureDetail() const { return m_failureDetail; }
    const std::optional<qint64> &mergedCommits() const { return m_merged; }
    bool isConfirmingDiscard() const { return m_confirmation != nullptr; }
    bool canMerge() const;
    QString mergeHelp() const;
    QString discardBody() const;
    // The sessions a throw-away ends, named; empty when none works in the worktree.
    QString discardEnds() const;
    QString mergeLabel() const;
    QFrame *confirmation() const { return m_confirmation; }
    QLabel *statusLabel() const { return m_status; }
    // A failure too long for the bar, or one with git's words behind it, opens whole in a
    // popover from its status.
    void showWholeFailure();
    QFrame *wholeFailure() const { return m_wholeFailure; }
    // The text cut after the last whole word that fits `width`, with "…"; the text when it fits.
    static QString wordElided(const QString &text, const QFontMetrics &metrics, int width);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString worktreePath() const;
    void refreshChangesPanel() const;
    void sync();
    void showConfirmation();
    void fitStatus();
    void runDiscard();
    // The state, and for an unreadable one what is left of a folder that went.
    using StateRead = std::function<void(const std::optional<WorktreeService::WorkspaceState> &,
                                         const std::optional<WorkspaceIntegration::Loss> &)>;
    void readState(StateRead then);
    QString obstacleText(WorkspaceIntegration::Obstacle obstacle) const;

    Project m_project;
    SurfaceMeta m_surface;
    WorktreeService &m_service;
    WorkspaceActions &m_actions;
    std::optional<WorktreeService::WorkspaceState> m_state;
    std::optional<WorkspaceIntegration::Loss> m_remains;
    bool m_stateRead = false;
    bool m_working = false;
    std::optional<QString> m_progress;
    std::optional<QString> m_failure;
    QString m_failureDetail;
    // Whether the state after the failure was read; a later read that differs ends it.
    bool m_failureStateRead = false;
    std::optional<qint64> m_merged;
    int m_settled = -1;
    quint64 m_loadToken = 0;
    // The worktree's own git state: a commit there reloads the bar.
    GitStateWatcher m_git;

    QWidget *m_glyph;
    QLabel *m_branch;
    QLabel *m_ahead;
    QLabel *m_uncommitted;
    QLabel *m_behind;
    SmallSpinner *m_spinner;
    QLabel *m_check;
    QLabel *m_status;
    QPushButton *m_mergeButton;
    QPushButton *m_cleanup;
    IconButton *m_trash;
    QPointer<QFrame> m_confirmation;
    QPointer<QFrame> m_wholeFailure;
    QString m_statusText;
};

} // namespace kavrit
