#pragma once

#include <QString>
#include <QStringList>

namespace kavrit {

// What the Discover page asks of the application besides its services: running an install
// command as a session of the "Setup" project in the home folder (the page then closes).
class DiscoverPageContext {
public:
    virtual ~DiscoverPageContext() = default;
    // Each argument is passed quoted, never read by a shell.
    virtual void runInSetupProject(const QStringList &arguments, const QString &title) = 0;
};

} // namespace kavrit
