#pragma once

#include "app/services/worktrees/NewWorkspaceRequest.h"
#include "app/services/worktrees/WorktreeService.h"
#include "core/shell/SessionModels.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kavrit {

class ChoiceCard;
class SmallSpinner;
class WorkspaceActions;

// The plan of a new worktree, as the sheet shows it: branch, location, copied files, moved
// ports and setup commands.
class WorktreePlanCard : public QWidget {
    Q_OBJECT
public:
    explicit WorktreePlanCard(QWidget *parent = nullptr);
    void setPlan(const WorktreePlan &plan);
    // The rows shown, as (label, value).
    QList<std::pair<QString, QString>> rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_column;
    WorktreePlan m_plan;
    QList<std::pair<QString, QString>> m_rows;
};

// The sheet that opens a new workspace: on the current checkout, or in an isolated worktree
// planned live from a task; the requested agent starts in it. Cancel is honoured also while
// a worktree is being made: its setup stops, nothing opens, and a worktree already made is
// offered for removal.
class NewWorkspaceSheet : public QDialog {
    Q_OBJECT
public:
    NewWorkspaceSheet(const NewWorkspaceRequest &request, const Project &project, WorktreeService &service,
                      WorkspaceActions &actions, QWidget *parent = nullptr);

    void choose(bool isolated);
    void setTask(const QString &task);
    void setKind(SessionKind kind);
    void submit();

    bool isIsolated() const { return m_isolated; }
    bool isWorking() const { return m_working; }
    bool hasContext() const { return m_context.has_value(); }
    SessionKind kind() const { return m_kind; }
    std::optional<WorktreePlan> plan() const;
    bool canCreate() const;
    // Whether the folder can take an isolated worktree: a git repository with a commit. Until
    // the folder is read it may.
    bool canIsolate() const;
    // The current checkout's branch; empty outside git, or until the folder is read.
    QString currentBranch() const;
    // A failed create: why, in a sentence, and git's own words behind it.
    const std::optional<WorktreeService::Step> &failure() const { return m_failure; }
    void showFailureDetail(bool shown);
    // What one of the two choices shows, and whether it can be taken.
    struct Choice {
        QString title;
        QString chip;
        QString body;
        bool available = true;
    };
    Choice choice(bool isolated) const;
    QPushButton *createButton() const { return m_create; }
    QLineEdit *taskField() const { return m_task; }
    WorktreePlanCard *planCard() const { return m_card; }

    static constexpr int sheetWidth = 560;

public Q_SLOTS:
    void reject() override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void fitHeight();
    void openWorkspace(const std::optional<QString> &worktreePath, const std::optional<QString> &branch,
                       const std::optional<QString> &title);
    void sync();

    NewWorkspaceRequest m_request;
    Project m_project;
    WorktreeService &m_service;
    WorkspaceActions &m_actions;
    bool m_isolated = false;
    SessionKind m_kind = SessionKind::claude;
    std::optional<WorktreeService::PlanContext> m_context;
    bool m_working = false;
    std::optional<WorktreeService::Step> m_failure;
    bool m_failureDetailShown = false;
    std::shared_ptr<bool> m_cancelled = std::make_shared<bool>(false);

    ChoiceCard *m_current;
    ChoiceCard *m_isolatedCard;
    QWidget *m_taskBlock;
    QLineEdit *m_task;
    WorktreePlanCard *m_card;
    QWidget *m_agentBlock = nullptr;
    QList<std::pair<SessionKind, QPushButton *>> m_agents;
    QWidget *m_failureBlock;
    QLabel *m_failureText;
    QPushButton *m_failureToggle;
    QLabel *m_failureDetail;
    SmallSpinner *m_spinner;
    QLabel *m_step;
    QPushButton *m_cancel;
    QPushButton *m_create;
};

} // namespace kavrit
