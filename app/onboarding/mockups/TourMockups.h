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

} // namespace kavrit
