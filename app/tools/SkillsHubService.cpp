/*
 * Constructs the service as a plain child of its parent, without state.
 */
#include "app/tools/SkillsHubService.h"

namespace kavrit {

SkillsHubService::SkillsHubService(QObject *parent) : QObject(parent) {}

} // namespace kavrit
