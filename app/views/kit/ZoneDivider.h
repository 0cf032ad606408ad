#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>

namespace kavrit {

class HoverFade;

// The 1-point line between two zones. A 9-point hit area centred on it (taking no layout
// width) shows the resize cursor, reports a drag as the cumulative horizontal distance since
// it began (negated when reversed), its end, and a double click as a reset.
class ZoneDivider : public QWidget {
    Q_OBJECT
public:
    static constexpr int hitWidth = 9;

    explicit ZoneDivider(bool reversed = false, QWidget *parent = nullptr);
    ~ZoneDivider() override;

    bool isHovering() const { return m_hovering; }
    bool isDragging() const { return m_dragging; }
    QWidget *hitArea() const { return m_hit; }
    QColor lineColor() const;

Q_SIGNALS:
    void dragged(double distance);
    void dragEnded();
    void resetRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void placeHitArea();
    void setHovering(bool hovering);

    bool m_reversed;
    QPointer<QWidget> m_hit;
    bool m_hovering = false;
    bool m_dragging = false;
    bool m_pressed = false;
    QPointF m_pressGlobal;
    HoverFade *m_hoverFade;
    HoverFade *m_dragFade;
};

} // namespace kavrit
