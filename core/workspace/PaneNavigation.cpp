#include "core/workspace/PaneNavigation.h"

namespace kavrit::PaneNavigation {

int neighbourIndex(int current, int count, int offset)
{
    if (count < 1)
        return 0;
    // Wide arithmetic so extreme offsets cannot overflow.
    const long long n = count;
    const long long wrapped = ((static_cast<long long>(current) + offset) % n + n) % n;
    return static_cast<int>(wrapped);
}

} // namespace kavrit::PaneNavigation
