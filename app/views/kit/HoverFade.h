#pragma once

#include <QColor>
#include <QObject>

#include <memory>

class QVariantAnimation;
class QWidget;

namespace kavrit {

// A view's hover flag and the 0...1 amount it has faded to, animated with the palette's
// hover animation. The animation runs only while the view is visible; a hidden view jumps
// to the end and starts again from not hovering when shown.
class HoverFade : public QObject {
    Q_OBJECT
public:
    explicit HoverFade(QWidget *view, int durationMs = 0);
    ~HoverFade() override;

    bool on() const { return m_on; }
    double amount() const { return m_amount; }
    void set(bool on);
    // Back to off at once, without animation.
    void reset();

Q_SIGNALS:
    // Each step of the fade, for what the view's paint does not cover (a child's opacity).
    void amountChanged(double amount);

private:
    bool eventFilter(QObject *watched, QEvent *event) override;

    QWidget *m_view;
    // Made on the first hover: most faded views are never hovered before they go.
    std::unique_ptr<QVariantAnimation> m_animation;
    int m_durationMs;
    bool m_on = false;
    double m_amount = 0;
};

// Mixes two colours by a fade amount (0 gives `from`).
QColor fadeBetween(const QColor &from, const QColor &to, double amount);

} // namespace kavrit
