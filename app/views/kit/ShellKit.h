#pragma once

#include "app/views/kit/Pressable.h"

#include <QWidget>

#include <utility>

class QLineEdit;

namespace kavrit {

class HoverFade;

// The glyph size that matches a system-font symbol of `points`.
double symbolPixels(double points);

// Shows or hides `widget` as setVisible does, but leaves a child alone that already shows
// or will with its window: show() on a child never hidden polishes it and lays it out at
// its placeholder size, only for the window's first show to lay it out again.
void setShown(QWidget *widget, bool shown);

// A tooltip named by its key in the text tables, so that it follows a language switch.
struct HelpKey {
    explicit HelpKey(const char *name) : key(QString::fromLatin1(name)) {}
    explicit HelpKey(QString name) : key(std::move(name)) {}
    QString key;
};

// A square button showing one symbol. Active draws it switched on (accent symbol, 7.5 %
// fill). The whole square is the hit area; `clicked` fires once per press and release inside.
class IconButton : public Pressable {
    Q_OBJECT
public:
    // `help`: a tooltip of the caller's (a file name, say), kept as it is.
    IconButton(const QString &symbol, const QString &help, bool active = false, double size = 22,
               QWidget *parent = nullptr);
    // A tooltip of the tables, shown in the language in use and again after each switch,
    // until a caller sets a tooltip of its own.
    IconButton(const QString &symbol, const HelpKey &help, bool active = false, double size = 22,
               QWidget *parent = nullptr);
    void setHelpKey(const QString &key);

    void setActive(bool active);
    bool isActive() const { return m_active; }
    void setSymbol(const QString &symbol);
    QString symbol() const { return m_symbol; }
    bool isHovering() const;

    QSize sizeHint() const override;

    // What the current state draws: the symbol colour and the fill.
    QColor foreground() const;
    QColor fill() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void showHelp();

    QString m_symbol;
    bool m_active;
    double m_size;
    HoverFade *m_hover;
    QString m_helpKey;
    bool m_showingHelp = false;
    QMetaObject::Connection m_retranslation;
};

// A round 24 pt button showing one symbol; prominent fills it with the accent. Disabled, it
// ignores clicks and is drawn at 40 % opacity.
class CircleActionButton : public Pressable {
    Q_OBJECT
public:
    CircleActionButton(const QString &symbol, const QString &help, bool prominent = false,
                       bool enabled = true, QWidget *parent = nullptr);

    void setProminent(bool prominent);
    bool isProminent() const { return m_prominent; }
    QSize sizeHint() const override { return {24, 24}; }

    QColor foreground() const;
    QColor fill() const;
    double opacity() const { return isEnabled() ? 1.0 : 0.4; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    bool m_prominent;
    HoverFade *m_hover;
    HoverFade *m_prominence;
};

// One key of a shortcut: the label in the mono font on a rounded 5 % fill, at least 20 x 18.
// Hidden from screen readers: the row that holds it carries the meaning.
class Keycap : public QWidget {
    Q_OBJECT
public:
    explicit Keycap(const QString &label, QWidget *parent = nullptr);
    QString label() const { return m_label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
};

// A one-line filter field: magnifier, the text input and, while there is text, a clear
// button. Escape in the input clears the text. Writes only through the text; no submit.
class SearchField : public QWidget {
    Q_OBJECT
public:
    explicit SearchField(const QString &placeholder, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    bool isFocused() const;
    bool isHovering() const;
    bool clearButtonShown() const;
    QLineEdit *input() const { return m_input; }

    QColor fill() const;
    QColor border() const;

Q_SIGNALS:
    void textChanged(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_input;
    QWidget *m_clear;
    HoverFade *m_hover;
};

} // namespace kavrit
