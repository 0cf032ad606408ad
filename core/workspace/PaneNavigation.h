#pragma once

namespace kavrit::PaneNavigation {

// (current + offset) wrapped into 0..count-1 with a true modulo; 0 when count is below 1.
int neighbourIndex(int current, int count, int offset);

} // namespace kavrit::PaneNavigation
