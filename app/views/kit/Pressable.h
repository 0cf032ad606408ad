#pragma once

#include <QWidget>

namespace kavrit {

// A view that acts as one button over its whole rectangle: `clicked` fires once per left
// press and release inside it; isPressed() is true in between.
class Pressable : public QWidget {
    Q_OBJECT
public:
    explicit Pressable(QWidget *parent = nullptr);
    bool isPressed() const { return m_pressed; }

Q_SIGNALS:
    void clicked();

protected:
    // Whether a point is inside the button; the whole rectangle unless a view says otherwise.
    virtual bool hits(const QPointF &point) const;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool m_pressed = false;
};

} // namespace kavrit
