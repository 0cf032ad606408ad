#pragma once

#include <QObject>
#include <QTimer>

class QWidget;

namespace kavrit {

// Redraws a view from the clock at most 30 times a second, only while it is wanted (the
// view is animating) and visible.
class FrameTicker : public QObject {
    Q_OBJECT
public:
    explicit FrameTicker(QWidget *view);
    void setWanted(bool wanted);
    bool isRunning() const { return m_timer.isActive(); }

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void sync();

    QWidget *m_view;
    QTimer m_timer;
    bool m_wanted = false;
};

} // namespace kavrit
