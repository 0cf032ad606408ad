#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

#include "app/views/settings/SettingsSections.h"

#include <optional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace kavrit {

class RescanButton;
class ToolStatusRow;
class ToolsManager;
class ToolsPageContext;

// The sections of the settings page, in page order.
enum class SettingsSection { notifications, agents, orchestrator, language, sessions, paneTitles, remote, updates, privacy };

// The settings page, a full-window page: the header (title, subtitle and the close button
// the window hands in) over a centred column of at most 640 points holding the sections in
// their fixed order. A section shows once it has content; the agents section is the page's
// own. Made afresh each time the page opens; showing it tests the sign-in states again.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(ToolsManager &tools, ToolsPageContext *context, QWidget *closeButton, QWidget *parent = nullptr);

    // Places a section's content under its title (the orchestrator's section brings its
    // own title). The page takes the widget.
    void setSection(SettingsSection section, QWidget *content);
    // The section's box while it shows, else none.
    QWidget *section(SettingsSection section) const;
    static const char *titleKey(SettingsSection section);
    // Fills the page's other sections from what they edit; each change applies at once.
    void installSections(const SettingsSources &sources);
    template <class Section>
    Section *sectionContent(SettingsSection section) const
    {
        QWidget *box = m_boxes.value(int(section));
        return box ? box->findChild<Section *>() : nullptr;
    }

    // The agents section's parts.
    const std::vector<ToolStatusRow *> &toolRows() const { return m_rows; }
    QWidget *npmWarning() const { return m_npmWarning; }
    QPlainTextEdit *installLog() const { return m_log; }
    RescanButton *rescanButton() const { return m_rescan; }
    QWidget *column() const { return m_column; }
    // Scrolls the section to the top of the page once it is laid out.
    void reveal(SettingsSection section);
    QScrollArea *scrollArea() const { return m_scroll; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildAgentsSection();
    void refreshAgents();
    void retranslate();
    void applyReveal();

    ToolsManager &m_tools;
    ToolsPageContext *m_context;
    QScrollArea *m_scroll = nullptr;
    std::optional<SettingsSection> m_reveal;
    int m_revealTries = 0;
    QWidget *m_column;
    QVBoxLayout *m_sections;
    QLabel *m_title;
    QLabel *m_subtitle;
    QHash<int, QWidget *> m_boxes;
    QHash<int, QLabel *> m_titles;
    std::vector<ToolStatusRow *> m_rows;
    QLabel *m_agentsDescription = nullptr;
    QWidget *m_npmWarning = nullptr;
    QLabel *m_npmWarningText = nullptr;
    QWidget *m_logBox = nullptr;
    QPlainTextEdit *m_log = nullptr;
    RescanButton *m_rescan = nullptr;
};

} // namespace kavrit
