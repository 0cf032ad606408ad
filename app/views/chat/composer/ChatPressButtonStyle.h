#pragma once

#include <QGraphicsEffect>
#include <QVariantAnimation>

namespace kavrit {

// The press feedback of the chat surface's buttons and chips: while the left button is held
// on the widget, a faint white highlight over it and a slight shrink about its centre. The
// widget keeps its own drawing, action, hit area and accessibility.
class ChatPressButtonStyle : public QGraphicsEffect {
    Q_OBJECT
public:
    static constexpr double pressedScale = 0.985;
    static constexpr double pressedHighlight = 0.11;
    static constexpr int durationMs = 120;

    // Puts the style on a widget (the widget owns it). With reduce motion the highlight shows
    // at once and nothing is scaled.
    static ChatPressButtonStyle *apply(QWidget *widget, bool reduceMotion = false);

    bool pressed() const { return m_pressed; }
    // How far into the pressed look the drawing is: 0 released, 1 pressed.
    double progress() const { return m_progress; }
    double scale() const;
    double highlightOpacity() const { return pressedHighlight * m_progress; }
    bool animating() const { return m_animation.state() == QAbstractAnimation::Running; }
    void setReduceMotion(bool reduce) { m_reduceMotion = reduce; }
    void setPressed(bool pressed);

protected:
    void draw(QPainter *painter) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ChatPressButtonStyle(QWidget *widget, bool reduceMotion);

    QWidget *m_widget;
    bool m_reduceMotion;
    bool m_pressed = false;
    double m_progress = 0;
    QVariantAnimation m_animation;
};

} // namespace kavrit
