#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace kavrit {

// A titled panel of the cost page: the title over the content on a card fill with a
// hairline border, as wide as the page.
class CostCard : public QWidget {
    Q_OBJECT
public:
    // The card takes `content` (none: an empty card that still shows its title and frame).
    CostCard(const QString &title, QWidget *content, QWidget *parent = nullptr);
    QString title() const;
    QWidget *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_title;
    QWidget *m_content;
};

// One figure over its label, at its natural width; the label stays on one line.
class CostChip : public QWidget {
    Q_OBJECT
public:
    CostChip(const QString &value, const QString &label, QWidget *parent = nullptr);
    QString value() const;
    QString label() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_value;
    QLabel *m_label;
};

// How much spending moved against last week: an arrow, the figure as given and the caption,
// amber on pale amber when it rose, green on pale green when it fell.
class CostDeltaPill : public QWidget {
    Q_OBJECT
public:
    CostDeltaPill(const QString &text, bool up, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    bool up() const { return m_up; }
    QString arrowSymbol() const;
    QColor tint() const;
    QString caption() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    bool m_up;
};

} // namespace kavrit
