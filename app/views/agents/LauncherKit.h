#pragma once

#include "core/chat/AgentSpec.h"
#include "app/services/chrome/BrandIcon.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QVariantAnimation>

class QLabel;

#include <functional>
#include <optional>

namespace kavrit {

// The colours of the launcher and the configuration page.
namespace KitColors {
QColor primary();     // (0.94, 0.945, 0.96)
QColor secondary();   // (0.58, 0.6, 0.65)
QColor accent();      // (0.82, 0.996, 0.09)
QColor amber();       // (1.0, 0.73, 0.28)
QColor background();  // (0.071, 0.075, 0.086)
QColor success();     // (0.42, 0.84, 0.57)
QColor white(double opacity);
QColor black(double opacity);
QColor withAlpha(QColor color, double opacity);
} // namespace KitColors

// The system font at a size in device-independent pixels.
QFont kitFont(double size, QFont::Weight weight = QFont::Normal, bool monospace = false);
// A path with the home folder written as "~".
QString abbreviatedPath(const QString &path);

// A button drawn by its subclass, with the launcher's press feedback (dimmed to 0.86 and
// shrunk to 0.985 while pressed; no shrinking when reduced motion is asked for) and a hover
// value that eases over 0.12 s.
class PressButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PressButton(QWidget *parent = nullptr);
    static void setReduceMotion(bool reduce);
    static bool reduceMotion();
    double hoverAmount() const { return m_hover; }
    bool hovering() const { return underMouse() && isEnabled(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    virtual void paintButton(QPainter &painter, const QRectF &rect) = 0;

private:
    void animateHover(double to);
    QVariantAnimation m_hoverAnimation;
    double m_hover = 0;
};

// A button that draws with a function: for the small one-off buttons of the sheets.
class DrawnButton : public PressButton {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter &, const QRectF &, const DrawnButton &)>;
    DrawnButton(QSize size, Painter painter, QWidget *parent = nullptr);
    QSize sizeHint() const override { return m_size; }
    void setPreferredSize(QSize size);

protected:
    void paintButton(QPainter &painter, const QRectF &rect) override;

private:
    QSize m_size;
    Painter m_painter;
};

// A selectable card: icon tile, title, subtitle and a radio mark.
class LaunchCard : public PressButton {
    Q_OBJECT
public:
    LaunchCard(QString title, QString subtitle, QColor accent, BrandIcon icon, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return m_selected; }
    QSize sizeHint() const override { return {240, 56}; }
    QSize minimumSizeHint() const override { return {10, 56}; }

protected:
    void paintButton(QPainter &painter, const QRectF &rect) override;

private:
    QString m_title;
    QString m_subtitle;
    QColor m_accent;
    BrandIcon m_icon;
    bool m_selected = false;
};

// A capsule for one agent preset: its symbol in its colour and its name.
class PresetChip : public PressButton {
    Q_OBJECT
public:
    explicit PresetChip(AgentSpec spec, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    const AgentSpec &spec() const { return m_spec; }
    QColor symbolColor() const;

protected:
    void paintButton(QPainter &painter, const QRectF &rect) override;

private:
    AgentSpec m_spec;
};

// A text field on a dark rounded box whose border lights up while it has the focus.
class InputBox : public QLineEdit {
    Q_OBJECT
public:
    explicit InputBox(const QString &placeholder, bool monospace = false, bool showsFocus = true,
                      QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool m_showsFocus;
};

// Paints a rounded rectangle with an optional border.
void paintRounded(QPainter &painter, const QRectF &rect, double radius, const QColor &fill,
                  const std::optional<QColor> &border = std::nullopt, double borderWidth = 1);
// Paints a symbol at a size in device-independent pixels, centred at `center`.
void paintSymbol(QPainter &painter, const QPointF &center, const QString &symbol, const QColor &color, double size);
// A label in a font and colour.
QLabel *kitLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);
// Elides a text to a width in a font.
QString elided(const QString &text, const QFont &font, double width);

} // namespace kavrit
