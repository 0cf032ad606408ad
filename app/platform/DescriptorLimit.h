#pragma once

namespace kavrit::platform {

// Raises the soft limit of open descriptors to the hard one. The inherited soft limit (often
// 1,024) is soon reached by the listeners' connections, the sessions' terminals and the
// children's pipes, and then the event loop itself cannot make a pipe.
void raiseDescriptorLimit();

} // namespace kavrit::platform
