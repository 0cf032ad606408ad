#pragma once

namespace kavrit {

class AppStore;

// The built-in self-test: runs its scenarios against the store only when ZQ_SELFTEST is
// exactly "1".
namespace SelfTest {
bool isRequested();
void runIfRequested(AppStore &store);
} // namespace SelfTest

} // namespace kavrit
