#pragma once

#include "app/views/kit/MomentFlag.h"
#include "app/views/kit/Pressable.h"

#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace kavrit {

class HoverFade;
class Keycap;

// The centred message of an area with nothing to show: a glyph (only when maxWidth is at
// least 380), the title on one line, up to two lines of body, then the caller's action view.
// The content sits centred above a bottom strip of 10 % of the height, at most 48.
class EmptyStateBlock : public QWidget {
    Q_OBJECT
public:
    static constexpr double glyphMinWidth = 380;

    EmptyStateBlock(std::optional<QString> glyph, const QString &title, const QString &body,
                    double maxWidth = 420, QWidget *action = nullptr, QWidget *parent = nullptr);

    bool showsGlyph() const;
    double bottomStripHeight() const;
    QRect contentGeometry() const;
    void setTexts(const QString &title, const QString &body);
    // The texts of two keys, looked up again at each language change.
    void setTextKeys(const char *titleKey, const char *bodyKey);
    // The body wraps to up to `lines` lines (two unless set) and the block grows to its text,
    // from `minimumHeight` up: a body that names a path is read whole.
    void growToText(int lines, int minimumHeight);
    QString title() const { return m_fullTitle; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    std::optional<QString> m_glyph;
    double m_maxWidth;
    QWidget *m_column;
    QWidget *m_glyphView = nullptr;
    QLabel *m_title;
    QLabel *m_body;
    QWidget *m_action;
    QString m_fullTitle;
    const char *m_titleKey = nullptr;
    const char *m_bodyKey = nullptr;
    int m_bodyLines = 2;
    std::optional<int> m_grownFrom;
};

// A clickable row: symbol, command name, then the shortcut's keys at the right end.
class ShortcutRow : public Pressable {
    Q_OBJECT
public:
    ShortcutRow(const QString &symbol, const QString &title, const QStringList &keys,
                QWidget *parent = nullptr);
    bool isHovering() const;
    int keycapCount() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QLabel *m_title;
    QWidget *m_glyph;
    HoverFade *m_hover;
};

// A one-line error bar; its button copies the full details (never shown) to the clipboard.
class InlineErrorStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int copiedMs = 1800;

    InlineErrorStrip(const QString &message, const QString &details, QWidget *parent = nullptr);
    void setError(const QString &message, const QString &details);
    // What the copy button does: the details onto the clipboard, and "Copied" on the
    // button for a moment.
    void copyDetails();
    QWidget *copyButton() const { return m_copy; }
    QString copyTitle() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    QLabel *m_message;
    QWidget *m_copy;
    QString m_details;
    MomentFlag m_copied;
};

// The collapsible header of a side-panel section: chevron, label, count, and the caller's
// actions at the right end while the pointer is over it. A click flips `collapsed`.
class PanelSectionHeader : public Pressable {
    Q_OBJECT
public:
    PanelSectionHeader(const QString &label, qint64 count, bool collapsed, QWidget *actions = nullptr,
                       QWidget *parent = nullptr);

    bool isCollapsed() const { return m_collapsed; }
    void setCollapsed(bool collapsed);
    void setCount(qint64 count);
    void setLabel(const QString &label);
    const QString &label() const { return m_label; }
    bool isHovering() const;
    QString countText() const;

Q_SIGNALS:
    void collapsedChanged(bool collapsed);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateActions();

    QString m_label;
    qint64 m_count;
    bool m_collapsed;
    QWidget *m_actions;
    HoverFade *m_hover;
};

} // namespace kavrit
