#include "app/platform/DescriptorLimit.h"

#include <sys/resource.h>

namespace kavrit::platform {
namespace {

// Written once at start, before any thread or child; read in forked children.
rlimit startingLimit{};
bool raised = false;

} // namespace

void raiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    const rlimit started = limit;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    startingLimit = started;
    raised = true;
}

void restoreDescriptorLimitInChild()
{
    if (raised)
        setrlimit(RLIMIT_NOFILE, &startingLimit);
}

} // namespace kavrit::platform
