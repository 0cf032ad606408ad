#pragma once

#include <QMainWindow>

namespace kavrit {

// The main window: the workspace in the centre, the menu bar above.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);

    QWidget *workspace() const { return m_workspace; }

private:
    void buildMenus();

    QWidget *m_workspace = nullptr;
};

} // namespace kavrit
