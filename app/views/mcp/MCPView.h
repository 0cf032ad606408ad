#pragma once

#include "core/mcp/MCPCatalog.h"
#include "core/mcp/MCPPrefs.h"
#include "core/shell/SessionModels.h"
#include "core/workspace/SurfaceMeta.h"

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace kavrit {

class MCPManager;
class MCPPageContext;

// The texts the page derives from the manager's state.
namespace MCPPageText {
// "Global", the name of the project holding a project-scope server's folder, else "Project".
QString scopeLabel(const MCPServer &server, const QList<Project> &projects);
// "remote, no local process", "no live process", "1 shared process · N MB" or "N processes · N MB".
QString costLine(const MCPServer &server, const MCPServerPrefs &prefs, const std::optional<MCPLiveProcess> &live);
// "N rules", "Everywhere" or "Nowhere"; `accent` says whether it stands out from the default.
QString scopeSummary(const MCPServerPrefs &prefs, bool *accent = nullptr);
struct Worktree {
    QString path;
    QString branch;
    bool operator==(const Worktree &) const = default;
};
// The distinct worktree folders of a project's surfaces, in order.
QList<Worktree> worktrees(const std::vector<SurfaceMeta> &surfaces);
} // namespace MCPPageText

class MCPScopePopover;

// The MCP servers page: every server the agent CLIs declare, what it costs and where it is
// active; it edits only the manager's preferences, never a CLI's files.
class MCPView : public QWidget {
    Q_OBJECT
public:
    // `closeButton`: the page's close button, placed in its header.
    MCPView(MCPManager &manager, MCPPageContext &context, QWidget *closeButton, QWidget *parent = nullptr);

    // Reads the catalogue again and scans the processes.
    void reload();
    // Opens the scope popover of a server.
    MCPScopePopover *openScope(const MCPServer &server, QWidget *anchor);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    QWidget *section(MCPCli cli, const QList<MCPServer> &servers);
    QWidget *row(const MCPServer &server);

    MCPManager &m_manager;
    MCPPageContext &m_context;
    QVBoxLayout *m_body = nullptr;
    QPointer<MCPScopePopover> m_popover;
};

// Where one server is active: the default, then an On/Off/Default choice per project and
// per worktree folder.
class MCPScopePopover : public QFrame {
    Q_OBJECT
public:
    MCPScopePopover(MCPManager &manager, MCPPageContext &context, const MCPServer &server, QWidget *parent = nullptr);
    void popUp(QWidget *anchor);

private:
    QWidget *folderRow(const QString &path, const QString &label, const QColor &swatch, bool worktree);
    MCPManager &m_manager;
    MCPServer m_server;
};

} // namespace kavrit
