/*
 * Works out a project's shell commands from a probe of its folder, stores them as JSON, and builds
 * the repository digest and the ignore list from text. Nothing here touches the disk or runs a
 * command: the caller fills in the probe, runs git and passes the results. commands() picks the
 * command, and withNodeInstall() can then put an install in front of it.
 */
#include "core/orchestrator/RevozevCommands.h"

#include "core/git/Worktree.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QStringList>

namespace kavrit {
namespace {

// The order must match the pointers in field(), because revozevCommandsFromJson() uses one index
// for both.
const char *const kKeys[] = {"build", "test", "dev"};

std::optional<QString> *field(RevozevCommands &commands, int index)
{
    // Points into the caller's object, so the result lives no longer than that. The index is not
    // checked and must be 0 to 2.
    std::optional<QString> *fields[] = {&commands.build, &commands.test, &commands.dev};
    return fields[index];
}

} // namespace

QJsonObject toJson(const RevozevCommands &commands)
{
    QJsonObject object;
    if (commands.build)
        object.insert(QStringLiteral("build"), *commands.build);
    if (commands.test)
        object.insert(QStringLiteral("test"), *commands.test);
    if (commands.dev)
        object.insert(QStringLiteral("dev"), *commands.dev);
    return object;
}

std::optional<RevozevCommands> revozevCommandsFromJson(const QJsonObject &object)
{
    RevozevCommands commands;
    for (int i = 0; i < 3; ++i) {
        const QJsonValue value = object.value(QLatin1String(kKeys[i]));
        if (value.isUndefined() || value.isNull())
            continue;
        if (!value.isString())
            return std::nullopt;
        *field(commands, i) = value.toString();
    }
    return commands;
}

namespace RevozevProjectRules {

RevozevCommands commands(const RevozevProjectProbe &probe)
{
    RevozevCommands found;
    // The first match settles the build command: with a build.sh, a Swift package is not
    // considered, not even for its test command. A package.json below fills only what is still
    // empty, so build.sh plus scripts "build" and "test" gives "./build.sh" and "npm run test".
    if (probe.buildScript) {
        found.build = QStringLiteral("./build.sh");
    } else if (probe.swiftPackage) {
        found.build = QStringLiteral("swift build");
        found.test = QStringLiteral("swift test");
    }
    if (!probe.packageJson || !probe.packageJsonContents)
        return found;
    const QJsonDocument document = QJsonDocument::fromJson(*probe.packageJsonContents);
    // Contents that do not parse give a null document whose object is empty, so they end at the
    // check below with what was found so far.
    const QJsonValue scripts = document.object().value(QStringLiteral("scripts"));
    if (!document.isObject() || !scripts.isObject())
        return found;
    const QJsonObject names = scripts.toObject();
    const QString runner = probe.pnpmLock ? QStringLiteral("pnpm") : QStringLiteral("npm run");
    if (!found.build && names.contains(QStringLiteral("build")))
        found.build = runner + QStringLiteral(" build");
    if (!found.test && names.contains(QStringLiteral("test")))
        found.test = runner + QStringLiteral(" test");
    if (names.contains(QStringLiteral("dev")))
        found.dev = runner + QStringLiteral(" dev");
    return found;
}

QString withNodeInstall(const QString &command, const RevozevProjectProbe &probe)
{
    if (!probe.packageJson || probe.nodeBin)
        return command;
    // With both lock files present, pnpm wins.
    const QString install = probe.pnpmLock   ? QStringLiteral("pnpm install")
                            : probe.yarnLock ? QStringLiteral("yarn install")
                                             : QStringLiteral("npm install");
    // "&&" runs the command only if the install succeeded, as in "npm install && npm run test".
    return install + QStringLiteral(" && ") + command;
}

QString context(const QString &repository, const QString &trackedFiles,
                const QList<std::pair<QString, QString>> &conventionFiles, const QString &recentCommits,
                const QString &lessons)
{
    const QStringList files = trackedFiles.split(u'\n', Qt::SkipEmptyParts);
    // The total is counted before the cut: 2,500 files are announced as "2500 total, truncated"
    // and followed by 2,000 names, while exactly 2,000 are not called truncated.
    QString text = QStringLiteral("Repository: ") + repository + QStringLiteral("\nFiles (")
        + QString::number(files.size()) + QStringLiteral(" total")
        + (files.size() > contextFileLimit ? QStringLiteral(", truncated):\n") : QStringLiteral("):\n"))
        + files.mid(0, contextFileLimit).join(u'\n');
    for (const auto &[name, contents] : conventionFiles) {
        // Empty lines are kept here, unlike in the file list, and count towards the 400.
        text += QStringLiteral("\n\n") + name + QStringLiteral(" (project conventions):\n")
            + contents.split(u'\n').mid(0, conventionLineLimit).join(u'\n');
    }
    if (!recentCommits.isEmpty())
        text += QStringLiteral("\n\nRecent commits:\n") + recentCommits;
    if (!lessons.isEmpty())
        text += QStringLiteral("\n\nLessons from previous Revozev runs on this repository:\n") + lessons;
    return text;
}

QString secretsIgnore()
{
    // In an ignore file the last matching pattern decides, so the "!" lines must follow ".env.*":
    // a suffix ".example" gives "!.env.example", which takes that file back out.
    QStringList lines{QStringLiteral(".env"), QStringLiteral(".env.*")};
    for (const QString &suffix : Worktree::envTemplateSuffixes())
        lines.append(QStringLiteral("!.env") + suffix);
    lines << QStringLiteral(".netrc") << QStringLiteral(".secrets") << QStringLiteral("*.pem") << QStringLiteral("*.key");
    return lines.join(u'\n') + u'\n';
}

} // namespace RevozevProjectRules
} // namespace kavrit
