#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace kavrit::RevozevViewKit {

// A label in one font and colour; wrapping ones grow in height with their text.
QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent, bool wrap = false);
// Upper-cased with letter spacing, as the small section captions are.
QFont tracked(QFont font, double spacing);

// Fades the widget in from clear over the time, easing out; the effect goes once it is opaque,
// since it would cost every later paint. Answers the running animation.
QVariantAnimation *fadeIn(QWidget *widget, int durationMs);

// One symbol in a fixed square.
class Glyph : public QWidget {
public:
    Glyph(QString symbol, double points, QColor color, QWidget *parent = nullptr);
    void setColor(const QColor &color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    double m_points;
    QColor m_color;
};

// A rounded fill with an optional border behind the widget's children; a negative radius
// draws a capsule.
class Card : public QWidget {
public:
    Card(QColor fill, QColor border, double radius, QWidget *parent = nullptr, double borderWidth = 1);
    void setColors(const QColor &fill, const QColor &border, double borderWidth = 1);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    QColor m_border;
    double m_radius;
    double m_borderWidth;
};

} // namespace kavrit::RevozevViewKit
