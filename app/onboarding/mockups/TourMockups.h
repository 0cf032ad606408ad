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

} // namespace kavrit
