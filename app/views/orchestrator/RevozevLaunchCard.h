#pragma once

#include "app/views/kit/Pressable.h"

#include <functional>

class QLabel;

namespace kavrit {

class HoverFade;

// The offer of the orchestrator in an empty workspace: its name, the keys of the menu
// command that opens it and a one-line promise. A click opens the project's surface.
class RevozevLaunchCard : public Pressable {
    Q_OBJECT
public:
    explicit RevozevLaunchCard(std::function<void()> open, QWidget *parent = nullptr);

    // 0 resting, 1 with the pointer over it; fill and border follow.
    double hoverAmount() const;
    QColor fill() const;
    QColor border() const;
    int keycapCount() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void retranslate();

    HoverFade *m_hover;
    QLabel *m_tagline;
};

} // namespace kavrit
