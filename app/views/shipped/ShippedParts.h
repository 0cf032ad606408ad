#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace kavrit {

// One figure over its caption, as wide as its texts.
class StatChip : public QWidget {
    Q_OBJECT
public:
    StatChip(const QString &value, const QString &label, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_value, m_label;
};

// The change against last week: green and up-right when it rose, secondary and down-right
// when it fell; the caller makes none when the change is too small to show.
class DeltaPill : public QWidget {
    Q_OBJECT
public:
    DeltaPill(const QString &text, bool up, QWidget *parent = nullptr);
    QColor tint() const;
    QString arrowSymbol() const { return m_up ? QStringLiteral("arrow.up.right") : QStringLiteral("arrow.down.right"); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    bool m_up;
};

// Persona, streak or record: a tinted symbol beside a title and a line; the cards of a row
// share its width.
class IdentityCard : public QWidget {
    Q_OBJECT
public:
    IdentityCard(const QString &icon, const QColor &tint, const QString &title, const QString &text,
                 QWidget *parent = nullptr);
    QString title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    QColor m_tint;
    QString m_title;
};

} // namespace kavrit
