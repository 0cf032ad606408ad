#pragma once

namespace kavrit::platform {

// Raises the soft limit of open descriptors to the hard one. The inherited soft limit (often
// 1,024) is soon reached by the listeners' connections, the sessions' terminals and the
// children's pipes, and then the event loop itself cannot make a pipe. The limit the program
// started with is kept for its children: a raised one is ours alone (programs that still use
// select() or close every descriptor up to the limit suffer from a high one).
void raiseDescriptorLimit();

// Between fork and exec (async-signal-safe): the child takes the limit the program started
// with. Nothing when the limit was never raised.
void restoreDescriptorLimitInChild();

} // namespace kavrit::platform
