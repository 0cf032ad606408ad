#include "app/workspace/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>

namespace kavrit {

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Kavrit"));
    resize(1280, 800);

    m_workspace = new QWidget(this);
    m_workspace->setObjectName(QStringLiteral("workspace"));
    setCentralWidget(m_workspace);

    buildMenus();
}

void MainWindow::buildMenus()
{
    QMenu *app = menuBar()->addMenu(QStringLiteral("&Kavrit"));
    QAction *quit = app->addAction(QStringLiteral("Quit"));
    quit->setObjectName(QStringLiteral("actionQuit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, qApp, &QApplication::quit, Qt::QueuedConnection);
}

} // namespace kavrit
