#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QString>
#include <QWidget>

class QLayout;
class QVBoxLayout;

namespace kavrit::ChatSurfaceKit {

// "rgba(r, g, b, a)" for style sheets.
QString css(const QColor &color);
QLabel *label(const QString &text, double points, QFont::Weight weight, const QColor &color, QWidget *parent = nullptr);

// One symbol drawn in a fixed box.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString &symbol, double points, const QColor &color, double width = 0, QWidget *parent = nullptr);
    void setSymbol(const QString &symbol, const QColor &color);
    const QString &symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    double m_points;
    QColor m_color;
    double m_width;
};

// The cards' main button: a 28-point rounded pill, black on the accent when prominent.
class PillButton : public QAbstractButton {
    Q_OBJECT
public:
    PillButton(const QString &title, bool prominent, QWidget *parent = nullptr);
    void setProminent(bool prominent);
    bool prominent() const { return m_prominent; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_prominent;
};

// A borderless text button in the secondary colour.
QAbstractButton *textButton(const QString &title, QWidget *parent = nullptr);
// A 1-point rule in white at 8 %.
QWidget *rule(QWidget *parent = nullptr);

// The cards' frame, drawn from their paint event with `border`.
void paintCardFrame(QWidget *card, const QColor &border);
// The dot before the title of a card that waits on the user.
QWidget *waitingDot(QWidget *parent);
// The text of a card that waits on the user, added to the card's column: a padded block whose
// first row is `header`, led by the waiting dot, and whose lines wrap and can be selected.
struct AskingText {
    QWidget *section = nullptr;
    QVBoxLayout *block = nullptr;
    QHBoxLayout *header = nullptr;
    // A line added to `into` (the header or the block).
    QLabel *line(QLayout *into, const QString &text, double points, const QColor &color) const;
};
AskingText askingText(QVBoxLayout *column, QWidget *card);
// A card's bar: a rule over a padded row at least 44 px high. The row's layout is returned;
// its widget is the parent of what goes in it.
QHBoxLayout *cardBar(QWidget *bar);

} // namespace kavrit::ChatSurfaceKit
