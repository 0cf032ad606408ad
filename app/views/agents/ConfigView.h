#pragma once

#include "app/views/agents/FileEditorSheet.h"
#include "app/services/agents/AgentConfigService.h"
#include "app/services/agents/LauncherContext.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace kavrit {

class OptionRow;
class SkillsPanel;

// The configuration page: per agent CLI its quick settings, memory files, settings file and
// (for Claude) the installed skills. Every change goes through the configuration service or
// the editor sheet.
class ConfigView : public QWidget {
    Q_OBJECT
public:
    ConfigView(AgentConfigService &config, ProjectsSource &projects, QWidget *parent = nullptr);

    SessionKind tab() const { return m_tab; }
    void setTab(SessionKind kind);
    SkillsPanel *skillsPanel() const { return m_skills; }
    QList<OptionRow *> optionRows() const;
    // The file rows of the shown tab: (name, path).
    QList<std::pair<QString, QString>> fileRows() const;
    void openEditor(const EditableFile &file);
    std::optional<EditableFile> editingFile() const;
    FileEditorSheet *editorSheet() const { return m_editor; }
    QString refusalText() const;

Q_SIGNALS:
    // The close button: the page should go away.
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    QWidget *section(const QString &title, QWidget *content);
    QWidget *memorySection(SessionKind kind);
    QWidget *fileRow(const QString &name, const QString &path);
    QWidget *quickSettings(SessionKind kind);

    AgentConfigService &m_config;
    ProjectsSource &m_projects;
    SessionKind m_tab = SessionKind::claude;
    QWidget *m_tabs = nullptr;
    QLabel *m_refusal = nullptr;
    QWidget *m_tabContent = nullptr;
    QWidget *m_skillsSection = nullptr;
    QLabel *m_skillsTitle = nullptr;
    SkillsPanel *m_skills = nullptr;
    QPointer<FileEditorSheet> m_editor;
    QList<std::pair<QString, QString>> m_fileRows;
    bool m_rebuildQueued = false;
};

} // namespace kavrit
