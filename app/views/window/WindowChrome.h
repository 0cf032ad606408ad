#pragma once

#include "app/views/kit/Pressable.h"
#include "app/store/StoreTypes.h"

#include <QHash>
#include <QWidget>

#include <optional>

class QLabel;
class QStackedWidget;

namespace kavrit {

class EmptyStateBlock;
class HoverFade;

// A 26 x 24 toggle in a top corner of the window that shows or hides a side zone. Its glyph
// is a window outline with the zone's column marked on the leading or trailing side.
class ShellToggleButton : public Pressable {
    Q_OBJECT
public:
    enum class Side { leading, trailing };
    explicit ShellToggleButton(Side side, QWidget *parent = nullptr);

    void setDisabled(bool disabled);
    bool isDisabled() const { return m_disabled; }
    double opacity() const { return m_disabled ? 0.35 : 1.0; }
    QColor foreground() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hits(const QPointF &point) const override;

private:
    Side m_side;
    bool m_disabled = false;
    HoverFade *m_hover;
};

// The round close button in the header of each full-window page: back to the workspace.
class OverlayCloseButton : public Pressable {
    Q_OBJECT
public:
    explicit OverlayCloseButton(QWidget *parent = nullptr);
    QColor foreground() const;
    QColor fill() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    HoverFade *m_hover;
};

// A full-window page that has no view of its own yet: its title and close button, then a
// plain note saying so. The title is looked up by its key, or is a name kept as it is.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    PlaceholderPage(const char *titleKey, const QString &name = {}, QWidget *parent = nullptr);
    OverlayCloseButton *closeButton() const { return m_close; }
    QString title() const;

Q_SIGNALS:
    void closeRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    const char *m_titleKey;
    QString m_name;
    QLabel *m_title;
    OverlayCloseButton *m_close;
    EmptyStateBlock *m_note;
};

// One segment of the trailing panel's tab strip: symbol, title and, for a count, a badge.
// The segments share the strip's width; the inactive ones are shaded and ruled underneath.
class PanelTabButton : public Pressable {
    Q_OBJECT
public:
    static constexpr int stripHeight = 32;
    static constexpr double reviewTrailingInset = 34;   // room for the panel toggle

    PanelTabButton(ShellPanelTab tab, QWidget *parent = nullptr);
    ShellPanelTab tab() const { return m_tab; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // A count of 1 or more shows a badge; none, zero or less shows none.
    void setCount(std::optional<qint64> count);
    const std::optional<qint64> &count() const { return m_count; }
    QString caption() const;
    // Where the symbol, title and badge are drawn.
    QRectF labelRect() const;
    // The width that shows the symbol, the whole title and the badge.
    double naturalWidth() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retitle();
    double badgeWidth() const;

    ShellPanelTab m_tab;
    bool m_selected = false;
    std::optional<qint64> m_count;
    HoverFade *m_hover;
};

// The project panel on the trailing side: the files, changes and review segments over the
// chosen tab's content. A tab's content is a plain note, made when the tab shows, until its
// view is handed in.
class TrailingPanel : public QWidget {
    Q_OBJECT
public:
    explicit TrailingPanel(QWidget *parent = nullptr);

    void setTab(ShellPanelTab tab);
    ShellPanelTab tab() const { return m_tab; }
    PanelTabButton *tabButton(ShellPanelTab tab) const { return m_buttons.value(int(tab)); }
    // The number of changed files on the changes segment.
    void setChangesCount(std::optional<qint64> count);
    // Puts a tab's view in place of its note (the panel takes it).
    void setContent(ShellPanelTab tab, QWidget *content);
    QWidget *content(ShellPanelTab tab) const;
    QWidget *currentContent() const;

Q_SIGNALS:
    void tabChosen(ShellPanelTab tab);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showCurrent();
    // Equal thirds while every title fits in one; otherwise each segment gets its title's
    // width and the rest is shared.
    void layoutTabs();

    ShellPanelTab m_tab = ShellPanelTab::changes;
    QWidget *m_strip = nullptr;
    QHash<int, PanelTabButton *> m_buttons;
    QStackedWidget *m_pages;
    QHash<int, QWidget *> m_content;
};

// A layer over the whole window: a dimming backdrop (a click on it reports backdropClicked)
// and a centred card, or none behind a sheet. `dim` is the backdrop's black opacity. It takes
// the focus when shown, so Escape reaches it wherever the focus was.
class WindowOverlay : public QWidget {
    Q_OBJECT
public:
    WindowOverlay(double dim, QWidget *card, QWidget *parent);
    QWidget *card() const { return m_card; }
    // Fades in, or out and then deletes itself, over `ms` (ease-out).
    void fadeIn(int ms);
    void fadeOutAndDelete(int ms);
    // Follows the parent's size.
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void backdropClicked();
    void escapePressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    double m_dim;
    QWidget *m_card;
};

// A clear strip across the top of its parent that answers a double click as the title bar
// would (minimise or zoom, as the desktop's setting says).
class TitleStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 42;
    explicit TitleStrip(QWidget *parent, int stripHeight = height);
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    int m_height;
};

} // namespace kavrit
