#pragma once

#include "core/discover/DiscoverModels.h"
#include "core/tools/SkillsHub.h"

#include <QPixmap>
#include <QPointer>
#include <QStringList>

#include <QWidget>

#include <optional>

namespace kavrit {

class DiscoverPageContext;
class DiscoverService;
class RemoteImages;
class SkillsHubService;
class HoverFade;
class IconButton;
class PillButton;

// Draws up to `maxLines` wrapped lines of `text` in `rect`, the last one elided; returns the
// number of lines drawn.
int drawWrapped(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font, int maxLines);

// One repository of a search page: owner and name, podium and new badges, stars, two lines of
// description, language, two topics, and the push age or, on hover or once a clone started,
// the clone button (or its state) and the open button. A double click opens its page.
class RepoCard : public QWidget {
    Q_OBJECT
public:
    // `images`: where the owner's avatar comes from; none draws the placeholder circle.
    RepoCard(DiscoverService &discover, TrendingRepo repo, std::optional<int> rank, RemoteImages *images = nullptr,
             QWidget *parent = nullptr);

    const TrendingRepo &repo() const { return m_repo; }
    std::optional<int> rank() const { return m_rank; }
    void setRepo(const TrendingRepo &repo, std::optional<int> rank);
    // Drawn at this opacity (dimmed while its page refreshes).
    void setOpacity(double opacity);

    bool isHovering() const;
    bool showsActions() const;
    bool showsNewBadge() const;
    // The clone state's text, empty without a state.
    QString stateText() const;
    PillButton *cloneButton() const { return m_clone; }
    IconButton *openButton() const { return m_open; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override { return sizeHint().height(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void syncActions();

    DiscoverService &m_discover;
    RemoteImages *m_images;
    TrendingRepo m_repo;
    std::optional<int> m_rank;
    double m_opacity = 1.0;
    // Laid out once per text and width, not on every frame.
    QString m_age;
    QStringList m_descriptionLines;
    int m_descriptionWidth = -1;
    // The last frame, drawn again while nothing it shows changed.
    QPixmap m_frame;
    QString m_frameKey;
    void paintCard(QPainter &painter);
    HoverFade *m_hover;
    PillButton *m_clone;
    IconButton *m_open;
};

namespace SkillInstall {
// The skills installer is run at this version only, never whatever is newest.
inline const QString installerPackage = QStringLiteral("skills@1.7.4");
// npx -y skills@<version> add <source>@<slug> -g -y, each a word of its own.
QStringList command(const HubSkill &skill);
// "Install " and the skill's name.
QString title(const HubSkill &skill);
} // namespace SkillInstall

// One skill of the catalogue: its rank or symbol, name and source, installs, audit verdict,
// trend and installed mark; on hover the install button (after a confirmation that shows the
// audit) and the open button. Asks for its audit when it comes on screen.
class SkillHubCard : public QWidget {
    Q_OBJECT
public:
    SkillHubCard(SkillsHubService &hub, DiscoverPageContext *context, HubSkill skill, std::optional<int> rank,
                 QWidget *parent = nullptr);

    const HubSkill &skill() const { return m_skill; }
    std::optional<int> rank() const { return m_rank; }
    void setOpacity(double opacity);
    bool isInstalled() const;
    AuditVerdict verdict() const;
    QString auditHelp() const;
    PillButton *installButton() const { return m_install; }
    IconButton *openButton() const { return m_open; }
    // The confirmation of an install while it is shown.
    QWidget *confirmation() const { return m_confirm; }
    // Asks to install: shows the confirmation with the audit verdict.
    void requestInstall();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override { return sizeHint().height(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void syncActions();
    QRectF auditRect() const;

    SkillsHubService &m_hub;
    DiscoverPageContext *m_context;
    HubSkill m_skill;
    std::optional<int> m_rank;
    double m_opacity = 1.0;
    HoverFade *m_hover;
    PillButton *m_install;
    IconButton *m_open;
    QPointer<QWidget> m_confirm;
};

} // namespace kavrit
