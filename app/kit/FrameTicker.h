#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace kavrit {

// Redraws a view from the clock while it is wanted (the view is animating) and shown. One
// timer serves every ticking view, at 15 frames a second: the marks it drives are small and
// phase-driven, so they move in step and share each wake-up and each flush to the screen.
// The timer runs only while some view ticks, and a frame skips views that nothing of the
// screen shows (a minimised or wholly covered window, a view clipped away).
class FrameTicker : public QObject {
    Q_OBJECT
public:
    static constexpr int frameMs = 66;

    // A frame updates the view, or calls `frame` when one is given.
    explicit FrameTicker(QWidget *view, std::function<void()> frame = {});
    ~FrameTicker() override;
    void setWanted(bool wanted);
    // Whether the view is on the shared clock now.
    bool isRunning() const { return m_ticking; }
    // Whether the shared clock runs (some view ticks).
    static bool clockRunning();

    QWidget *view() const { return m_view; }
    void frame();

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void sync();

    QWidget *m_view;
    std::function<void()> m_frame;
    bool m_wanted = false;
    bool m_ticking = false;
};

} // namespace kavrit
