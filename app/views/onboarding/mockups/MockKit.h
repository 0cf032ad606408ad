#pragma once

#include "app/services/chrome/Theme.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace kavrit::MockKit {

// The pieces the tour's pictures are laid out from: boxes with a rounded fill and border,
// texts that keep to one line, bars, dots and symbols. Nothing here takes input.

// What a box draws around its content. A negative radius makes a capsule.
struct Look {
    QColor fill = Qt::transparent;
    QColor stroke = Qt::transparent;
    double radius = 0;
    // A rule along the bottom edge, `ruleHeight` high, as wide as the box.
    QColor rule = Qt::transparent;
    double ruleHeight = 0;
    // A bar along the leading edge, `edgeWidth` wide, over the content.
    QColor edge = Qt::transparent;
    double edgeWidth = 0;
};

// A mock-up's panel: the panel fill with the hairline border.
Look panel(double radius = 12);
// A card: white at a low opacity with the hairline border.
Look card(double fillOpacity, double radius);

class Box : public QWidget {
    Q_OBJECT
public:
    explicit Box(const Look &look, QWidget *parent = nullptr);
    // Lays the box's content out in a column or a row with that spacing inside the padding.
    QVBoxLayout *column(int spacing, const QMargins &padding = {});
    QHBoxLayout *row(int spacing, const QMargins &padding = {});
    const Look &look() const { return m_look; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
};

// Fills `owner` with one box of that look and returns it, for a picture that is one panel.
Box *surface(QWidget *owner, const Look &look);

// A box of a fixed size with nothing in it: a bar (capsule), a tile, a track.
Box *shape(double width, double height, const QColor &fill, double radius, QWidget *parent);
inline Box *bar(double width, double height, const QColor &fill, QWidget *parent)
{
    return shape(width, height, fill, -1, parent);
}
// A filled circle.
QWidget *dot(double diameter, const QColor &fill, QWidget *parent);
// A symbol drawn `pixelSize` high, centred in a `side` × `side` square (the glyph's own
// size when `side` is 0).
QWidget *symbol(const QString &name, const QColor &colour, double pixelSize, QWidget *parent, double side = 0);

// The theme's fonts (named apart from QWidget::font, which hides them in a widget's members).
inline QFont sans(double points, QFont::Weight weight = QFont::Normal) { return ThemePalette::font(points, weight); }
inline QFont mono(double points, QFont::Weight weight = QFont::Normal)
{
    return ThemePalette::font(points, weight, ThemePalette::Design::monospaced);
}

// A text on one line, shortened with an ellipsis where it lacks room; it asks for its full
// width but gives way down to the ellipsis. Runs of several colours read as one text.
class Line : public QWidget {
    Q_OBJECT
public:
    Line(const QString &text, const QFont &font, const QColor &colour, QWidget *parent = nullptr,
         Qt::TextElideMode elide = Qt::ElideRight);
    Line(std::vector<std::pair<QString, QColor>> runs, const QFont &font, QWidget *parent = nullptr,
         Qt::TextElideMode elide = Qt::ElideRight);
    QString text() const;
    // What is drawn at the present width.
    QString shown() const;
    // The text's place within the widget when the widget is wider than the text.
    void setAlignment(Qt::Alignment alignment) { m_alignment = alignment; }
    // Upper-cases what it shows (the text stays as given).
    void setUpperCase(bool upper);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<std::pair<QString, QColor>> m_runs;
    Qt::TextElideMode m_elide;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// A text that wraps within its width, cut with an ellipsis after `maxLines` lines (0: none).
class Paragraph : public QWidget {
    Q_OBJECT
public:
    Paragraph(const QString &text, const QFont &font, const QColor &colour, int maxLines, QWidget *parent = nullptr);
    const QString &text() const { return m_text; }
    // The lines drawn at a width.
    QStringList lines(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void setAlignment(Qt::Alignment alignment) { m_alignment = alignment; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_text;
    QColor m_colour;
    int m_maxLines;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    // Layouts ask for the height at the same few widths many times over.
    mutable int m_linesWidth = -1;
    mutable QStringList m_lines;
};

// A text as it stands, wrapping onto as many lines as it needs within its width.
inline Paragraph *wrapped(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    return new Paragraph(text, font, colour, 0, parent);
}

// Shorthand for a text that must never be cut: no elision, full width always.
Line *label(const QString &text, const QFont &font, const QColor &colour, QWidget *parent);

// Adds `widget` to a column at the leading edge (its own width) or to a row, centred across.
void addLeading(QBoxLayout *layout, QWidget *widget, int stretch = 0);
void addCentred(QBoxLayout *layout, QWidget *widget, int stretch = 0);
// A child that takes its container's full width.
void addFull(QBoxLayout *layout, QWidget *widget, int stretch = 0);

// A thin rule: `thickness` high in a column (`vertical` false) or wide in a row.
QWidget *rule(const QColor &colour, double thickness, bool vertical, QWidget *parent);

} // namespace kavrit::MockKit
