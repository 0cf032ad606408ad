#include "app/services/orchestrator/RevozevProject.h"

#include "app/services/git/GitRunner.h"
#include "core/tools/CodexRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

namespace kavrit {
namespace {

bool exists(const QString &folder, const char *name)
{
    return QFileInfo::exists(folder + u'/' + QLatin1String(name));
}

// The file's text, none when it cannot be read or is not UTF-8.
std::optional<QString> utf8File(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(file.readAll());
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

RevozevProjectProbe probeRevozevProject(const QString &folder)
{
    RevozevProjectProbe probe;
    probe.buildScript = exists(folder, "build.sh");
    probe.swiftPackage = exists(folder, "Package.swift");
    probe.packageJson = exists(folder, "package.json");
    probe.pnpmLock = exists(folder, "pnpm-lock.yaml");
    probe.yarnLock = exists(folder, "yarn.lock");
    probe.nodeBin = exists(folder, "node_modules/.bin");
    if (probe.packageJson) {
        QFile file(folder + QStringLiteral("/package.json"));
        if (file.open(QIODevice::ReadOnly))
            probe.packageJsonContents = file.readAll();
    }
    return probe;
}

RevozevCommands detectRevozevCommands(const QString &folder)
{
    return RevozevProjectRules::commands(probeRevozevProject(folder));
}

QString withNodeInstall(const QString &command, const QString &folder)
{
    return RevozevProjectRules::withNodeInstall(command, probeRevozevProject(folder));
}

QFuture<QString> revozevProjectContext(const QString &repository, const QString &lessons)
{
    return Git::inPool([repository, lessons] {
        // Only the output counts: a failed run contributes what it printed, usually nothing.
        const QString files = Git::runSync({QStringLiteral("ls-files")}, repository).text;
        QList<std::pair<QString, QString>> conventions;
        for (const QString &name : {QStringLiteral("CLAUDE.md"), QStringLiteral("AGENTS.md")}) {
            if (const auto text = utf8File(repository + u'/' + name))
                conventions.append({name, *text});
        }
        const QString log = Git::runSync({QStringLiteral("log"), QStringLiteral("--oneline"), QStringLiteral("-20")},
                                         repository)
                                .text;
        return RevozevProjectRules::context(repository, files, conventions, log, lessons);
    });
}

QFuture<QList<UnaskedCommands>> unaskedCommands(const QString &folder)
{
    return QtConcurrent::run([folder] {
        QList<UnaskedCommands> found;
        const QString rules = QStringLiteral(".codex/rules");
        for (const QString &name : QDir(folder + u'/' + rules).entryList({QStringLiteral("*.rules")}, QDir::Files, QDir::Name))
            if (const auto text = utf8File(folder + u'/' + rules + u'/' + name))
                if (const QStringList commands = CodexRules::allowed(*text); !commands.isEmpty())
                    found.append({QStringLiteral("codex"), rules + u'/' + name, commands});
        return found;
    });
}

} // namespace kavrit
