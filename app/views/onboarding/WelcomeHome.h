#pragma once

#include "app/views/kit/Pressable.h"
#include "app/views/onboarding/CloneRepositorySheet.h"
#include "core/shell/SessionModels.h"

#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <optional>

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace kavrit {

class CloneRepositorySheet;
class HoverFade;
class WelcomeContext;

// One large action of the start page: a symbol, a title and up to two lines of detail on a
// 108-point card; the prominent one is drawn in the accent.
class WelcomeAction : public Pressable {
    Q_OBJECT
public:
    static constexpr int cardHeight = 108;

    WelcomeAction(const QString &symbol, const char *titleKey, const char *detailKey, bool prominent,
                  QWidget *parent = nullptr);
    bool isProminent() const { return m_prominent; }
    QString title() const;
    QString detail() const;
    QColor fill() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    const char *m_titleKey;
    const char *m_detailKey;
    bool m_prominent;
    HoverFade *m_hover;
};

// A project of the start page's list: its colour, its name and the folder that holds it.
class WelcomeProjectRow : public Pressable {
    Q_OBJECT
public:
    explicit WelcomeProjectRow(const Project &project, QWidget *parent = nullptr);
    const Project &project() const { return m_project; }
    // The folder holding the project, the home folder written "~".
    QString parentLabel() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Project m_project;
    bool m_hovering = false;
};

// The main window's page while no project is open: open a folder, clone a repository or
// check the agent tools, and the projects when there are some.
class WelcomeHome : public QScrollArea {
    Q_OBJECT
public:
    using FolderChooser = std::function<std::optional<QString>(QWidget *parent)>;

    explicit WelcomeHome(WelcomeContext &context, QWidget *parent = nullptr);

    // The open panel by default; tests answer in its place.
    void setFolderChooser(FolderChooser chooser) { m_chooser = std::move(chooser); }

    void openFolder();
    void toggleSettings();
    void openTour();
    void openCloneSheet();

    QList<WelcomeAction *> actions() const { return m_actions; }
    QList<WelcomeProjectRow *> projectRows() const { return m_rows; }
    CloneRepositorySheet *cloneSheet() const { return m_clone; }

private:
    void rebuildProjects();
    void retranslate();

    WelcomeContext &m_context;
    FolderChooser m_chooser;
    QList<WelcomeAction *> m_actions;
    QWidget *m_projects;
    QVBoxLayout *m_projectColumn;
    QLabel *m_projectsHeading;
    QList<WelcomeProjectRow *> m_rows;
    QPointer<CloneRepositorySheet> m_clone;
};

} // namespace kavrit
