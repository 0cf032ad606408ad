/*
 * Resolves the current project, falling back to the first one listed even when the selected id
 * matches none of them.
 */
#include "app/services/agents/LauncherContext.h"

namespace kavrit {

std::optional<Project> ProjectsSource::currentProject() const
{
    const std::vector<Project> all = projects();
    if (const auto selected = selectedProjectID()) {
        for (const Project &p : all) {
            if (p.id == *selected)
                return p;
        }
    }
    if (!all.empty())
        return all.front();
    return std::nullopt;
}

} // namespace kavrit
