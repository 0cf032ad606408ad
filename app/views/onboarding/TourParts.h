#pragma once

#include "core/shell/SessionModels.h"

#include <QColor>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPainter;

namespace kavrit {

// The colours and panel look the tour's pages and mock-ups share.
namespace TourLook {
QColor cardFill();   // the tour card
QColor mockFill();   // a mock-up's panels
// A mock-up panel: a rounded rectangle in the panel fill, stroked with the hairline.
void paintPanel(QPainter &painter, const QRectF &rect, double radius);
// Wraps a label's text within `maxWidth` (narrower when it fits on one line) and gives the
// label the height its lines take, so a centred paragraph is never cut.
void fitText(QLabel *label, int maxWidth);
} // namespace TourLook

// One feature page: the illustration in a band of fixed height (so every title starts at
// the same height), then the title and the body wrapped within 480 points.
class TourStep : public QWidget {
    Q_OBJECT
public:
    static constexpr int illustrationHeight = 240;
    static constexpr int bodyWidth = 480;
    // The tour card's inner width.
    static constexpr int titleWidth = 704;

    // Takes `illustration` (or an empty band when null).
    TourStep(QWidget *illustration, const QString &title, const QString &body, QWidget *parent = nullptr);
    QWidget *illustration() const { return m_illustration; }
    QString title() const;
    QString body() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_band;
    QWidget *m_illustration;
    QLabel *m_title;
    QLabel *m_body;
};

// One keyboard key drawn as a cap; never narrower than 14 points plus its padding.
class KeyCap : public QWidget {
    Q_OBJECT
public:
    explicit KeyCap(const QString &label, QWidget *parent = nullptr);
    const QString &label() const { return m_label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
};

// A row of key caps followed by what they do.
class ShortcutHint : public QWidget {
    Q_OBJECT
public:
    ShortcutHint(const QStringList &keys, const QString &label, QWidget *parent = nullptr);
};

// A small card standing for one agent: its brand and name, a status dot and five bars of
// output. Private to the tour.
class AgentCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 152;
    AgentCard(SessionKind kind, const QColor &status, QWidget *parent = nullptr);
    SessionKind kind() const { return m_kind; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SessionKind m_kind;
    QColor m_status;
};

} // namespace kavrit
