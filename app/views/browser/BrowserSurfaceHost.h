#pragma once

#include "core/browser/ServerScan.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace kavrit {

// What a browser surface view needs of its project in the workspace. The store implements
// it; tests use a small fake.
class BrowserSurfaceHost {
public:
    virtual ~BrowserSurfaceHost() = default;
    virtual QString projectPath() const = 0;
    // The surface's saved address, none when it has none or the surface is gone.
    virtual std::optional<QString> payload(const QUuid &surface) const = 0;
    // Stores the address (nothing is saved when it is unchanged).
    virtual void setPayload(const QUuid &surface, const QString &payload) = 0;
    virtual void renameSurface(const QUuid &surface, const QString &title) = 0;
    // The local servers the dev-server monitor found last.
    virtual QList<LocalServer> servers() const = 0;
    // Types the line into the project's first agent session (claude, codex, gemini or custom)
    // and shows "Screenshot sent to the agent" on it; false when none took it.
    virtual bool sendToAgent(const QString &line) = 0;
};

} // namespace kavrit
