/*
 * Runs parts of a test as separate processes by starting the test program again, and checks what
 * those processes leave behind. Roles enter a shared table by name; the starters put a name in the
 * child's environment, and the child's runChildRole finds it there and calls the matching
 * function. The remaining functions read /proc and probe loopback ports to tell whether processes,
 * groups and listeners are gone. expectEnded combines them over the list that reportedProcesses
 * parses.
 */
#include "tests/support/ChildRole.h"

#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace kavrit::test {
namespace {

constexpr char kRoleVariable[] = "KAVRIT_TEST_ROLE";

QHash<QString, ChildRoleMain> &roles()
{
    // Built on first use, because roles register from static initialisers in other source files,
    // whose order against this one is not fixed.
    static QHash<QString, ChildRoleMain> table;
    return table;
}

} // namespace

bool registerChildRole(const char *name, ChildRoleMain main)
{
    roles().insert(QString::fromLatin1(name), main);
    // The value gives a static bool something to be initialised with, which is what makes the call
    // run before main.
    return true;
}

std::optional<int> runChildRole(int argc, char **argv)
{
    const QString name = qEnvironmentVariable(kRoleVariable);
    if (name.isEmpty())
        return std::nullopt;
    const ChildRoleMain main = roles().value(name);
    // An unregistered name yields a null pointer here, and the child exits with 2 rather than
    // running the tests.
    if (!main) {
        std::fprintf(stderr, "no test role %s\n", qPrintable(name));
        return 2;
    }
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return main(arguments);
}

void startChildRole(QProcess &process, const QString &name, const QStringList &arguments)
{
    startChildRoleThrough(process, {}, name, arguments);
}

void startChildRoleThrough(QProcess &process, const QStringList &launcher, const QString &name,
                           const QStringList &arguments)
{
    // Starts from a full copy, since the environment set on a QProcess replaces the inherited one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kRoleVariable), name);
    process.setProcessEnvironment(environment);
    // Only stderr is passed through; stdout stays readable from `process`.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With an empty launcher the test program itself comes first; with {"unshare", "-m"} it
    // becomes the third word and unshare is what gets started.
    const QStringList command = launcher + QStringList{QCoreApplication::applicationFilePath()} + arguments;
    process.start(command.front(), command.mid(1));
}

void startChildRoleBoundByFileModes(QProcess &process, const QString &name, const QStringList &arguments)
{
    if (::geteuid() != 0)
        return startChildRole(process, name, arguments);
    startChildRoleThrough(process, {QStringLiteral("setpriv"), QStringLiteral("--bounding-set=-dac_override,-dac_read_search")},
                          name, arguments);
}

bool waitForChildRole(QProcess &process, int limitMs)
{
    // This wait blocks and is not counted in `limitMs`.
    if (!process.waitForStarted(10000))
        return false;
    if (waitUntil([&] { return process.state() == QProcess::NotRunning; }, limitMs))
        return true;
    process.kill();
    process.waitForFinished(5000);
    return false;
}

bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The name in parentheses may itself hold spaces or ')': in "42 (a) b) Z 1" only the last ')'
    // ends it, and the state stands two characters on.
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() && text.at(close + 2) == 'Z';
}

bool groupEnded(qint64 group)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // Entries such as /proc/sys have no stat file, and a process may end after the listing.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // After the name: the state, the parent, the group.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 1).simplified().split(' ');
        // For ") S 10 42 42" the fields are S, 10, 42, so the group is the third.
        if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != "Z")
            return false;
    }
    return true;
}

bool portFree(int port)
{
    // Bound as a server binds it: a port only in TIME_WAIT counts as free, one listened on not.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

QList<ReportedProcess> reportedProcesses(const QString &report)
{
    QList<ReportedProcess> found;
    QFile file(report);
    if (!file.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        // A pid that does not parse becomes 0. Requiring more than 1 matters because expectEnded
        // passes it to kill, where 0 or a negative number addresses whole groups.
        if (words.size() == 4 && words[2].toLongLong() > 1)
            found.append({QString::fromUtf8(words[0]), words[1].toInt(), words[2].toLongLong(), words[3].toLongLong()});
    }
    return found;
}

void expectEnded(const QList<ReportedProcess> &processes, int limitMs)
{
    for (const ReportedProcess &process : processes) {
        SCOPED_TRACE(process.who.toStdString());
        // The limit applies to each process in turn, and a failed expectation does not leave the
        // loop, so the kill below is still reached.
        EXPECT_TRUE(waitUntil([&] { return processEnded(process.pid); }, limitMs));
        EXPECT_TRUE(process.port == 0 || portFree(process.port));
        if (!processEnded(process.pid))
            ::kill(pid_t(process.pid), SIGKILL);
    }
}

} // namespace kavrit::test
