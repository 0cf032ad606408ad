#pragma once

namespace kavrit {

class AppStore;

// The daily usage ping: once per process it is noted at once and again whenever the
// application becomes active on a new day. It stays on this machine ("usage.lastPing" and
// "usage.pingDays" in the settings); nothing is sent anywhere.
void scheduleDailyPing(AppStore &store);

} // namespace kavrit
