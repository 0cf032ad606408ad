#pragma once

#include "core/git/GhModel.h"
#include "core/shell/SessionModels.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QStackedLayout;
class QVBoxLayout;

namespace kavrit {

class ChangesContext;
class EmptyStateBlock;
class GhService;
class MergeSource;

// The review tab of the trailing panel: the project's branch against its base with the merge
// into it (or why not), and the branch's pull request as `gh` reports it.
class PanelReviewTab : public QWidget {
    Q_OBJECT
public:
    // `merge` may be absent: the branch row and merge section then stay empty.
    PanelReviewTab(ChangesContext &context, GhService &gh, MergeSource *merge, QWidget *parent = nullptr);

    void refresh();
    void createPullRequest();
    // Opens the pull request's address in the browser; only http and https addresses.
    static bool openPullRequest(const QString &url);
    static bool isWebAddress(const QString &url);
    // Which notice or card the pull-request area shows ("" for an empty area).
    QString pullRequestArea() const { return m_area; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void follow();
    void rebuild();
    QWidget *buildHeader();
    QWidget *buildPullRequestArea();

    ChangesContext &m_context;
    GhService &m_gh;
    QPointer<MergeSource> m_merge;
    std::optional<Project> m_project;
    QString m_area;
    QStackedLayout *m_stack = nullptr;
    EmptyStateBlock *m_noProject = nullptr;
    QWidget *m_page = nullptr;
};

} // namespace kavrit
