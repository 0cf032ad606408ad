#pragma once

#include "core/tools/AgentTools.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace kavrit {

class ToolsManager;
class ToolsPageContext;

// One agent CLI as the tools manager knows it: brand, installed or not (a spinner while
// checking or installing), version, sign-in, and the two remedies: install through npm, or
// sign in in a terminal session. It keeps no state of its own and follows the manager.
class ToolStatusRow : public QWidget {
    Q_OBJECT
public:
    // `context` carries out the sign-in; with `showConnect` false a signed-out CLI shows a
    // passive badge instead of the button.
    ToolStatusRow(ToolsManager &tools, ToolsPageContext *context, const AgentTool &tool, bool showConnect,
                  QWidget *parent = nullptr);

    enum class Badge { none, connected, connectButton, notConnected };

    const AgentTool &tool() const { return m_tool; }
    // The manager's state of the tool, checking while it has none.
    ToolState state() const;
    QString subtitle() const;
    // What the CLI says it lacks while it is not signed in, in its own words; empty otherwise.
    QString missingText() const;
    // What the user can do about it, in their language, where the CLI's words do not say.
    QString adviceText() const;
    Badge badge() const;
    bool showsSpinner() const;
    QPushButton *installButton() const { return m_install; }
    QToolButton *connectButton() const { return m_connect; }
    // Closes the pages and opens the sign-in session.
    void connectTool();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void retranslate();

    ToolsManager &m_tools;
    ToolsPageContext *m_context;
    AgentTool m_tool;
    bool m_showConnect;
    QStackedWidget *m_status;
    QWidget *m_spinner;
    QWidget *m_missingIcon;
    QWidget *m_installedIcon;
    QLabel *m_name;
    QLabel *m_subtitle;
    QLabel *m_missing;
    QLabel *m_advice;
    QWidget *m_connectedBadge;
    QLabel *m_connectedText;
    QWidget *m_notConnectedBadge;
    QLabel *m_notConnectedText;
    QToolButton *m_connect;
    QPushButton *m_install;
};

} // namespace kavrit
