// The real remote server over the tests' fake workspace, for a browser that phone_page.py
// drives. It writes one JSON object a line on stdout: {"port", "token"} whenever it listens
// or its token changes, {"command"} for each command the workspace takes, {"stopped"}. It
// reads one word a line on stdin: "stop", "start", "regenerate"; end of input quits.
#include "app/services/servers/RemoteServer.h"
#include "tests/support/RemoteWorkspace.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

void say(const QJsonObject &line)
{
    std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
    std::fflush(stdout);
}

void sayListening(const RemoteServer &server)
{
    if (server.isRunning())
        say({{"port", server.port()}, {"token", server.token()}});
    else
        say({{"error", server.lastError().value_or(QStringLiteral("not listening"))}});
}

} // namespace

int main(int argc, char **argv)
{
    // Settings and data in a folder of this run's own, removed at the end.
    TempHome home;
    QCoreApplication::setOrganizationName(QStringLiteral("Kavrit"));
    QCoreApplication::setApplicationName(QStringLiteral("Kavrit"));
    QCoreApplication app(argc, argv);
    QSettings().clear();

    RemoteServer server(RemoteServer::Options{RemoteWorkspace::randomBasePort(), nullptr, std::make_shared<RunOnlyTokens>()});
    RemoteWorkspace workspace(server);
    workspace.onCommand = [](const RemoteCommand &command) { say({{"command", toJson(command)}}); };
    server.start();
    sayListening(server);

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[256];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            input.setEnabled(false);
            app.quit();
            return;
        }
        pending.append(chunk, qsizetype(n));
        for (qsizetype lf = pending.indexOf('\n'); lf >= 0; lf = pending.indexOf('\n')) {
            const QByteArray word = pending.left(lf).trimmed();
            pending.remove(0, lf + 1);
            if (word == "stop") {
                server.stop();
                say({{"stopped", true}});
            } else if (word == "start") {
                server.start();
                sayListening(server);
            } else if (word == "regenerate") {
                server.regenerateToken();
                sayListening(server);
            } else {
                say({{"error", QStringLiteral("unknown word: ") + QString::fromUtf8(word)}});
            }
        }
    });
    const int result = app.exec();
    server.stop();
    return result;
}
