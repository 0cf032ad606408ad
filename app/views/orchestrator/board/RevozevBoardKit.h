#pragma once

#include "app/views/kit/Pressable.h"
#include "core/orchestrator/RevozevRunState.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QStringList>
#include <QWidget>

class QScrollArea;
class QTextLayout;
class QVBoxLayout;

namespace kavrit {

// Small pieces every board view shares.
namespace RevozevKit {
// A plain-text label in the system font (or the monospaced one) at `points`.
QLabel *label(const QString &text, double points, QFont::Weight weight, const QColor &color, QWidget *parent = nullptr,
              bool mono = false);
// Machine text: verbatim, selectable, wrapping.
QLabel *machineText(const QString &text, double points, const QColor &color, QWidget *parent = nullptr);
// A caption font: semibold, upper-cased by the caller, with letter spacing.
QFont captionFont(double points, double tracking);
// Sets a label's text only when it differs, so an unchanged text repaints nothing.
void setText(QLabel *label, const QString &text);
void setColor(QWidget *widget, const QColor &color);
// A scroll area that draws no ground of its own: its parent's shows through.
void clearScrollArea(QScrollArea *area);
// A rectangle of the hairline colour, 1 pt thick.
QWidget *hairline(Qt::Orientation orientation, QWidget *parent = nullptr);
} // namespace RevozevKit

// A text a user reads whole (a path, a command, a question in a CLI's words): wrapped at
// spaces where it can and anywhere inside a word where it must, so a long path keeps within a
// narrow card instead of widening it past the board. Read as a label.
class RevozevWrapText : public QLabel {
    Q_OBJECT
public:
    RevozevWrapText(const QString &text, double points, QFont::Weight weight, const QColor &color, bool mono,
                    QWidget *parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Lays the text out in a width; its height.
    double layOut(QTextLayout &layout, double width) const;
};

// A rounded card: fill, outline and radius of the caller's.
class RevozevCard : public QWidget {
    Q_OBJECT
public:
    explicit RevozevCard(QWidget *parent = nullptr, double radius = 8);
    void setFill(const QColor &fill);
    void setStroke(const QColor &stroke, double width = 1);
    void setRadius(double radius);
    QColor stroke() const { return m_stroke; }
    double strokeWidth() const { return m_strokeWidth; }
    QColor fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_radius;
    QColor m_fill;
    QColor m_stroke;
    double m_strokeWidth = 1;
};

// One symbol of the symbol table, drawn at a size and colour.
class RevozevSymbol : public QWidget {
    Q_OBJECT
public:
    RevozevSymbol(const QString &symbol, double points, const QColor &color, QWidget *parent = nullptr);
    void set(const QString &symbol, const QColor &color);
    void setRotation(double degrees);
    const QString &symbol() const { return m_symbol; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    double m_points;
    QColor m_color;
    double m_rotation = 0;
};

// A figure over its caption on a faint tile; the tooltip is the help, else the caption.
class RevozevStatTile : public QWidget {
    Q_OBJECT
public:
    RevozevStatTile(const QString &value, const QString &label, const QString &help = QString(), QWidget *parent = nullptr);
    void set(const QString &value, const QString &label, const QString &help = QString());
    QString value() const { return m_value->text(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_value;
    QLabel *m_label;
};

// An upper-cased caption of a section.
class RevozevSectionLabel : public QLabel {
    Q_OBJECT
public:
    explicit RevozevSectionLabel(const QString &text, QWidget *parent = nullptr);
    void setCaption(const QString &text);
};

// A column of chips, one line each, optionally led by a symbol.
class RevozevChipFlow : public QWidget {
    Q_OBJECT
public:
    RevozevChipFlow(const QString &symbol, const QColor &tint, QWidget *parent = nullptr);
    void setItems(const QStringList &items);
    const QStringList &items() const { return m_items; }

private:
    QString m_symbol;
    QColor m_tint;
    QStringList m_items;
    QVBoxLayout *m_column;
    QList<QLabel *> m_texts;
};

// The run phase as a tinted capsule with a dot.
class RevozevPhasePill : public QWidget {
    Q_OBJECT
public:
    explicit RevozevPhasePill(RevozevRunPhase phase, QWidget *parent = nullptr);
    void setPhase(RevozevRunPhase phase, bool converged = true);
    RevozevRunPhase phase() const { return m_phase; }
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    RevozevRunPhase m_phase;
    bool m_converged = true;
};

// The board's accent button: black symbol and title on the accent, brighter on hover,
// shrinking a little while pressed.
class RevozevPrimaryButton : public Pressable {
    Q_OBJECT
public:
    RevozevPrimaryButton(const QString &title, const QString &symbol = QString(), QWidget *parent = nullptr);
    void setTitle(const QString &title);
    const QString &title() const { return m_title; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_title;
    QString m_symbol;
    bool m_hovering = false;
};

// A text button: "ghost" is a tinted capsule, "bordered" a quiet rounded button, "plain" its
// bare label. Disabled, it ignores clicks and is drawn at half opacity.
class RevozevTextButton : public Pressable {
    Q_OBJECT
public:
    enum class Style { ghost, bordered, prominent, plain };
    RevozevTextButton(const QString &title, Style style, const QColor &tint, QWidget *parent = nullptr,
                      const QString &symbol = QString(), double points = 11);
    void setTitle(const QString &title);
    void setTint(const QColor &tint);
    const QString &title() const { return m_title; }
    QColor tint() const { return m_tint; }
    // Given less than its title needs, it shows the title cut with an ellipsis and the whole
    // of it in its tooltip, down to a few letters, instead of asking for more.
    void setElides(bool elides);
    bool elided() const;
    // Said in its tooltip, under its whole title when that is cut.
    void setNote(const QString &note);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QFont font() const;
    int chrome() const;
    void updateTip();
    QString m_title;
    QString m_note;
    bool m_elides = false;
    Style m_style;
    QColor m_tint;
    QString m_symbol;
    double m_points;
    bool m_hovering = false;
};

// A block's phase as a symbol on a tinted 16 pt tile.
class RevozevPhaseGlyph : public QWidget {
    Q_OBJECT
public:
    explicit RevozevPhaseGlyph(const RevozevBlockPhase &phase, QWidget *parent = nullptr, double scale = 1);
    void setPhase(const RevozevBlockPhase &phase);
    const RevozevBlockPhase &phase() const { return m_phase; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RevozevBlockPhase m_phase;
    double m_scale;
};

// Four segments, code to merge: passed green, current blue, ahead dim.
class RevozevPipelineTrack : public QWidget {
    Q_OBJECT
public:
    explicit RevozevPipelineTrack(const RevozevBlockPhase &phase, QWidget *parent = nullptr);
    void setPhase(const RevozevBlockPhase &phase);
    QList<QColor> colors() const;
    // The stage named under a point, for the tooltip.
    QString stageAt(const QPoint &point) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    RevozevBlockPhase m_phase;
};

} // namespace kavrit
