#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <vector>

class QBasicTimer;
class QLabel;

namespace kavrit::SettingsKit {

QString css(const QColor &color);
void setTextColor(QWidget *widget, const QColor &color);
// The thin scroll bar of the page, for every scroll bar on it.
QString scrollBarStyle();

// Fills the widget's rectangle with rounded corners; a negative radius makes a capsule.
void paintRounded(QWidget *widget, const QColor &fill, double radius);

// A box with a rounded fill behind its content.
class FilledBox : public QWidget {
public:
    FilledBox(const QColor &fill, double radius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    double m_radius;
};

// A filled circle of a fixed diameter.
class Dot : public QWidget {
public:
    Dot(const QColor &color, int diameter, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

// One symbol glyph in a fixed square.
class Glyph : public QWidget {
public:
    Glyph(const QString &symbol, const QColor &color, double pixelSize, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QColor m_color;
    double m_pixelSize;
};

// A small turning arc; it ticks only while it is shown.
class Spinner : public QWidget {
public:
    explicit Spinner(int size, QWidget *parent = nullptr);
    ~Spinner() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QBasicTimer *m_timer;
    int m_step = 0;
};

} // namespace kavrit::SettingsKit

namespace kavrit::SettingsKit {

// A settings card: a rounded fill with a hairline border (radius 11), padded 13 unless told.
class Card : public QWidget {
public:
    explicit Card(QWidget *parent = nullptr, int padding = 13);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// An on/off switch in the accent colour.
class Switch : public QAbstractButton {
public:
    explicit Switch(QWidget *parent = nullptr, bool mini = false);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A text label in the theme's system font.
// A word-wrapped label that remembers its heights. Qt lays a wrapped label's text out
// again for every height the nested layouts ask of it, several times per width; the
// page asks for hundreds while it builds.
class WrapLabel : public QLabel {
public:
    explicit WrapLabel(QWidget *parent = nullptr);
    int heightForWidth(int width) const override;

private:
    struct Height {
        int width;
        int height;
    };
    mutable QString m_text;
    mutable QFont m_font;
    mutable QMargins m_margins;
    mutable bool m_wrap = true;
    mutable std::vector<Height> m_heights;
};

QLabel *text(double points, const QColor &color, QWidget *parent, QFont::Weight weight = QFont::Normal);
// A flat text button in a colour.
QAbstractButton *linkButton(double points, const QColor &color, QWidget *parent);
// A toggle row: title and description on the left, the switch on the right.
QWidget *toggleRow(QLabel *&title, QLabel *&description, Switch *&toggle, QWidget *parent);

} // namespace kavrit::SettingsKit
