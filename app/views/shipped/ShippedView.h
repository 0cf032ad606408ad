#pragma once

#include "app/views/shipped/SharePopover.h"
#include "core/shell/SessionModels.h"

#include <QHash>
#include <QWidget>

#include <vector>

class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QPushButton;

namespace kavrit {

class ShippedService;
class Pressable;

// The weekly "what you shipped" page: the selected week's report against the week before,
// git, the heat map, moments, identity and projects, and the share button. All figures come
// from the service; showing the page refreshes it.
class ShippedView : public QWidget {
    Q_OBJECT
public:
    enum class Body { content, indexing, empty };

    // `close` is the overlay close button for the header (the window connects it).
    explicit ShippedView(ShippedService &service, QWidget *close = nullptr, QWidget *parent = nullptr);

    Body body() const { return m_body; }
    // The report has something to tell: a minute of agent time or a commit.
    static bool hasContent(const ShippedReport &report);
    // The project of a slice: its folder or one below it.
    static std::optional<Project> projectFor(const QString &cwd, const QList<Project> &projects);
    // The "By project" rows: the report's slices, then the projects that committed this week
    // without agent time (seconds 0), most commits first.
    static std::vector<ShippedProjectSlice> projectRows(const ShippedReport &report, const QList<Project> &projects,
                                                        const QHash<QString, ShippedGitStats> &git);
    ShippedShareSource &shareSource() const { return *m_share; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void buildHeader();
    void syncHeader();
    QWidget *content(const ShippedReport &report);
    QWidget *heroCard(const ShippedReport &report);
    static QHBoxLayout *statChips(const ShippedReport &report);
    QWidget *gitCard(const ShippedReport &report);
    QWidget *heatmapCard(const ShippedReport &report);
    QWidget *momentsCard(const ShippedStory &story);
    QWidget *identityRow(const ShippedReport &report);
    QWidget *projectsCard(const ShippedReport &report);
    QWidget *stateCard(Body body);

    ShippedService &m_service;
    ShippedShareSource *m_share;
    QVBoxLayout *m_stack;
    QWidget *m_header = nullptr;
    QLabel *m_subtitle = nullptr;
    QLabel *m_weekLabel = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_forward = nullptr;
    SharePopoverButton *m_shareButton = nullptr;
    QWidget *m_close;
    QWidget *m_current = nullptr;
    Body m_body = Body::empty;
};

} // namespace kavrit
