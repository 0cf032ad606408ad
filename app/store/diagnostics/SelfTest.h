#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace kavrit {

class AppStore;
class WorktreeService;

// The built-in self-test: with ZQ_SELFTEST exactly "1" the program drives its real window
// through scripted scenarios, writes "[selftest] " lines on standard output and leaves with
// an exit status that tells the outcome.
namespace SelfTest {

// Exit statuses of a run.
inline constexpr int kPassed = 0;
inline constexpr int kCheckFailed = 1;
inline constexpr int kAborted = 2;
inline constexpr int kFuzzFailed = 3;

bool isRequested();

// When a run is requested, moves the process into a throwaway profile before anything reads
// a path: HOME, KAVRIT_DATA_DIR, every XDG folder and TMPDIR point into a private temporary
// folder, so a run never touches the user's state, never hands over to a running copy and
// leaves nothing behind. The folder is removed when the process exits. False when no run is
// requested or the folder cannot be made (the run then does not start).
bool enterProfile();

struct Hooks {
    AppStore *store = nullptr;
    WorktreeService *worktrees = nullptr;
    // Ends the program through its usual drain of the sessions.
    std::function<void()> quit;
};

// Starts the run once per process, when it is requested and the profile is in place.
void runIfRequested(const Hooks &hooks);
// The outcome of a run that has ended; none while none has.
std::optional<int> exitStatus();

// The layout fuzz's parameters: a seed of decimal digits (an optional '+') within 64 bits,
// a count of decimal digits (an optional sign) within 63 bits; anything else, and a negative
// count, gives the default.
inline constexpr quint64 kDefaultFuzzSeed = 20260801;
inline constexpr qint64 kDefaultFuzzOps = 150;
quint64 fuzzSeed(const std::optional<QByteArray> &text);
qint64 fuzzOps(const std::optional<QByteArray> &text);

} // namespace SelfTest

} // namespace kavrit
