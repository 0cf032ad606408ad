/*
 * Hands out one process-wide object, created on first use and never deleted.
 */
#include "app/chrome/ProjectChanges.h"

namespace kavrit {

ProjectChanges::ProjectChanges() = default;

ProjectChanges &ProjectChanges::shared()
{
    static ProjectChanges *instance = new ProjectChanges();
    return *instance;
}

} // namespace kavrit
