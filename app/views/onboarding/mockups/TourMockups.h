#pragma once

#include <QWidget>

namespace kavrit {

// Static pictures of the program for the tour's pages: canned content, no state, no input.

// The sidebar: its header with the shortcut chip, then two projects with their sessions.
class SidebarMock : public QWidget {
    Q_OBJECT
public:
    explicit SidebarMock(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The palette that jumps to a session: the search field and three results, the first lit.
class PaletteMock : public QWidget {
    Q_OBJECT
public:
    explicit PaletteMock(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_placeholder;
};

// The tray icon as it looks with two sessions waiting, and what it is for.
class MenuBarMock : public QWidget {
    Q_OBJECT
public:
    explicit MenuBarMock(QWidget *parent = nullptr);
};

// A workspace split in three tinted panes, the large one focused.
class LayoutMock : public QWidget {
    Q_OBJECT
public:
    explicit LayoutMock(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A terminal dragged onto a pane's trailing edge: the gold drop zone and the chip beyond it.
// The chip overhangs the 112 x 48 pane; the widget keeps room for it.
class DropSplitMock : public QWidget {
    Q_OBJECT
public:
    static constexpr int overhangRight = 20;
    static constexpr int overhangTop = 12;
    explicit DropSplitMock(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The discover page in miniature: three section tabs, two video cards, two leaderboard lines.
class RadarMock : public QWidget {
    Q_OBJECT
public:
    explicit RadarMock(QWidget *parent = nullptr);
};

// The week's two shareable cards side by side: landscape with two comparison bars, portrait
// with a small heat grid.
class ShippedMock : public QWidget {
    Q_OBJECT
public:
    explicit ShippedMock(QWidget *parent = nullptr);
    // The opacity of the portrait card's heat cell that reads the tour's table at `row`
    // (0 to 4) and `column` (0 to 11): 0.05 for an empty level, else 0.15 + 0.6 × level.
    static double heat(int row, int column);
};

// What the phone shows for one session: its header, a short exchange, the tool the agent
// wants to run and the two answers.
class RemoteMock : public QWidget {
    Q_OBJECT
public:
    explicit RemoteMock(QWidget *parent = nullptr);
};

// Two usage gauges with their warning tick at 75 %, the second one past it.
class QuotaMock : public QWidget {
    Q_OBJECT
public:
    explicit QuotaMock(QWidget *parent = nullptr);
};

// A small file browser: an asset folder with four media files, the SVG shown rendered beside
// its source.
class MediaFilesMock : public QWidget {
    Q_OBJECT
public:
    explicit MediaFilesMock(QWidget *parent = nullptr);
};

// The changes panel in miniature: two changed files, the side-by-side diff of the first and
// the comment box under it.
class ReviewMock : public QWidget {
    Q_OBJECT
public:
    explicit ReviewMock(QWidget *parent = nullptr);
};

// The composer's five chat modes with Plan chosen, and the card of a submitted plan.
class ChatModesMock : public QWidget {
    Q_OBJECT
public:
    explicit ChatModesMock(QWidget *parent = nullptr);
};

// Two subagent cards of a chat thread: one at work with its current tool, one done.
class SubagentsMock : public QWidget {
    Q_OBJECT
public:
    explicit SubagentsMock(QWidget *parent = nullptr);
};

// A project's tab bar with tabs on branches of their own, and the worktrees behind two of them.
class WorkspaceBranchMock : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceBranchMock(QWidget *parent = nullptr);
};

// Three past sessions, the middle one selected and offering to resume.
class HistoryMock : public QWidget {
    Q_OBJECT
public:
    explicit HistoryMock(QWidget *parent = nullptr);
};

// A notification asking for an approval, and an agent waiting for its quota window.
class ResumeMock : public QWidget {
    Q_OBJECT
public:
    explicit ResumeMock(QWidget *parent = nullptr);
};

// A project's dev-server chips above the list of running servers.
class ServersMock : public QWidget {
    Q_OBJECT
public:
    explicit ServersMock(QWidget *parent = nullptr);
};

// Three MCP servers: one shared, one remote, one switched off.
class MCPMock : public QWidget {
    Q_OBJECT
public:
    explicit MCPMock(QWidget *parent = nullptr);
};

// A run board of three waves of blocks and the integration branch they merge into.
class RevozevMock : public QWidget {
    Q_OBJECT
public:
    explicit RevozevMock(QWidget *parent = nullptr);
};

// The built-in browser while an agent fills a sign-up form, under the agent's banner.
class AgentBrowserMock : public QWidget {
    Q_OBJECT
public:
    explicit AgentBrowserMock(QWidget *parent = nullptr);
};

// A chat while the agent works: the prompt, the first reply, the activity card, the wait.
class ChatWorkMock : public QWidget {
    Q_OBJECT
public:
    explicit ChatWorkMock(QWidget *parent = nullptr);
};

// A queued prompt with its actions and the two ways of sending it at once.
class QueueForkMock : public QWidget {
    Q_OBJECT
public:
    explicit QueueForkMock(QWidget *parent = nullptr);
};

// A request that keeps coming back, offered as a skill.
class HabitsMock : public QWidget {
    Q_OBJECT
public:
    explicit HabitsMock(QWidget *parent = nullptr);
};

} // namespace kavrit
