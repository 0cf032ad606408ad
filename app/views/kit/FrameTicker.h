#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace kavrit {

// Redraws a view from the clock while it is wanted (the view is animating) and shown. One
// timer serves every ticking view, at 15 frames a second: the marks it drives are small and
// phase-driven, so they move in step and share each wake-up and each flush to the screen.
// The timer runs only while some view ticks, and a frame skips views that nothing of the
// screen shows (a minimised or wholly covered window, a view clipped away). What a view's
// frames work out from the widgets' layout is kept until a widget moves, resizes, shows,
// hides, restacks or gains or loses a child.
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
    // Changes whenever a widget's place, size, stacking, visibility or children may have
    // changed while the clock runs (and when it starts): what is worked out from the layout
    // holds while it stays the same.
    static quint64 arrangement();
    // Whether any of the view is left unclipped by its parents and siblings.
    bool inView();

    QWidget *view() const { return m_view; }
    void frame();

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void sync();

    QWidget *m_view;
    std::function<void()> m_frame;
    bool m_wanted = false;
    bool m_ticking = false;
    bool m_inView = false;
    quint64 m_inViewAt = 0;
};

} // namespace kavrit
