#pragma once

#include <QPointer>

namespace kavrit {

class AgentConfigService;
class BrowserBridge;
class BrowserWebStore;
class ChatSurfaceStateStore;
class CostService;
class QuotaService;
class RevozevService;
class ServerMonitor;
class WorktreeService;

// The services the main window's views use, handed over by the application that owns them.
// Each may be missing: the views that need it are then not made.
struct WindowServices {
    QPointer<BrowserBridge> browserBridge;            // browser tabs, the adoption prompt
    QPointer<BrowserWebStore> webStore;               // browser tabs' pages
    QPointer<ChatSurfaceStateStore> chatSurfaceStates;   // chat tabs
    QPointer<AgentConfigService> agentConfig;         // models of chats and pane footers
    QPointer<QuotaService> quota;                     // chats' quota warnings
    QPointer<RevozevService> revozev;                 // the close confirmation of a run's tab
    QPointer<ServerMonitor> serverMonitor;            // dev servers: strip, page, browser tabs
    QPointer<WorktreeService> worktrees;              // the queue fork's isolated worktrees
    QPointer<CostService> cost;                       // what a chat's transcript cost
};

} // namespace kavrit
