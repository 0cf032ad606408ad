#pragma once

#include <QList>
#include <QUuid>

#include <optional>

namespace kavrit {

// What the browser API needs of the workspace: the projects' surfaces and the tabs it may
// open. The store implements it; tests use a small fake.
class BrowserWorkspace {
public:
    virtual ~BrowserWorkspace() = default;

    struct Surface {
        QUuid id;
        bool browser = false;
        bool operator==(const Surface &) const = default;
    };

    virtual bool hasProject(const QUuid &project) const = 0;
    // The project's surfaces in tab order; empty when there are none.
    virtual QList<Surface> surfaces(const QUuid &project) const = 0;
    virtual std::optional<QUuid> activeSurface(const QUuid &project) const = 0;
    // The content ids of the leaves of the active surface's pane tree, in leaf order.
    virtual QList<QUuid> activeTreeContent(const QUuid &project) const = 0;
    // A new browser tab without an address, for an orchestrator run.
    virtual std::optional<QUuid> openBrowserTab(const QUuid &project) = 0;
    // A new "Agent browser" tab shown in a pane of the project's terminal surface.
    virtual std::optional<QUuid> openAgentBrowserTab(const QUuid &project) = 0;
};

} // namespace kavrit
