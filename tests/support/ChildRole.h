#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit::test {

// Part of a test that must run in a process of its own (one the test kills, say): the test
// program started again with KAVRIT_TEST_ROLE set runs that role instead of its tests, inside
// the test main's temporary home and application object, and exits with the role's result.
using ChildRoleMain = int (*)(const QStringList &arguments);

bool registerChildRole(const char *name, ChildRoleMain main);

// For the test mains: the role the environment names, run; none when the tests should run.
std::optional<int> runChildRole(int argc, char **argv);

// Starts this test program in the role; `arguments` reach the role's main.
void startChildRole(QProcess &process, const QString &name, const QStringList &arguments);
// The same, bound by file modes as a user is: run as root (as the tests are in containers),
// the role lacks the capabilities that let root past them, so a mode-000 folder is closed
// to it too.
void startChildRoleBoundByFileModes(QProcess &process, const QString &name, const QStringList &arguments);

// The same, started through `launcher` (a program and its arguments, the test program and the
// role's arguments after them): unshare for a mount namespace of its own, say.
void startChildRoleThrough(QProcess &process, const QStringList &launcher, const QString &name,
                           const QStringList &arguments);
// Turns the event loop until the role's process has ended, and kills it past `limitMs`:
// whether it ended by itself.
bool waitForChildRole(QProcess &process, int limitMs);

// What a role answers when this machine lacks what it needs (a mount it may not make): the
// test skips instead of failing.
inline constexpr int childRoleCannotRun = 77;

// The process is gone, or a zombie no one reaped yet: it runs no more.
bool processEnded(qint64 pid);
// No process of the group runs (zombies aside).
bool groupEnded(qint64 group);
// Nothing listens on the loopback port.
bool portFree(int port);

// A process a fixture names in a report file, one "<who> <port> <pid> <group>" line each
// (tests/fixtures/bin/listening/listener.py; port 0 for one that does not listen).
struct ReportedProcess {
    QString who;
    int port = 0;
    qint64 pid = 0;
    qint64 group = 0;
};
QList<ReportedProcess> reportedProcesses(const QString &report);
// Expects each of them to end within `limitMs` and let go of its port; one left running is
// killed, so that no test leaves it behind.
void expectEnded(const QList<ReportedProcess> &processes, int limitMs = 10000);

} // namespace kavrit::test

// Defines a role: KAVRIT_CHILD_ROLE(name) { ... return 0; } with `arguments` in scope.
#define KAVRIT_CHILD_ROLE(name)                                                                  \
    static int name##ChildRole(const QStringList &arguments);                                    \
    [[maybe_unused]] static const bool name##ChildRoleRegistered =                                \
        ::kavrit::test::registerChildRole(#name, &name##ChildRole);                             \
    static int name##ChildRole([[maybe_unused]] const QStringList &arguments)
