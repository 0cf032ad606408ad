#include "app/base/L10n.h"
#include "app/store/AppStore.h"

namespace kavrit {

void AppStore::login(const AgentTool &tool)
{
    if (!tool.sessionKind)
        return;
    std::optional<Project> project = selectedProject();
    if (!project && !projects().isEmpty())
        project = projects().front();
    if (!project) {
        setShowLauncher(true);
        return;
    }
    // The CLI runs its own sign-in flow; the next sign-in test sees the result.
    startSession(*tool.sessionKind, *project, tool.loginCommand, L10n::format(L("login.sessionTitle"), {tool.name}));
}

} // namespace kavrit
