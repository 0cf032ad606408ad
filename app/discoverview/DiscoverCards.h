#pragma once

#include "core/discover/DiscoverModels.h"

#include <QWidget>

#include <optional>

namespace kavrit {

class DiscoverService;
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
    RepoCard(DiscoverService &discover, TrendingRepo repo, std::optional<int> rank, QWidget *parent = nullptr);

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
    TrendingRepo m_repo;
    std::optional<int> m_rank;
    double m_opacity = 1.0;
    HoverFade *m_hover;
    PillButton *m_clone;
    IconButton *m_open;
};

} // namespace kavrit
