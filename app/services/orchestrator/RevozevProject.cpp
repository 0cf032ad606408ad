/*
 * Probes a project folder for its build files, gathers the git output and convention files that
 * become the prompt digest, and finds the folder's own files that let codex or gemini act without
 * asking. The probes run on the calling thread, while the digest and the search go through
 * Git::inPool and come back as futures, with their arguments captured by value. The search reads
 * either the folder or a commit into one list of names and texts, then judges both sources with
 * the same loop. unaskedKey flattens a finding into a string that the run control stores and
 * compares.
 */
#include "app/services/orchestrator/RevozevProject.h"

#include "app/services/git/GitRunner.h"
#include "core/tools/CliSettings.h"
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
    // The decoder call returns a lazy proxy, and its conversion to QString is what decodes the
    // bytes. With auto here, hasError below would be asked before anything was decoded.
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
    // A package.json that exists but cannot be opened leaves the flag set and the contents at
    // their default, so the two have to be read separately.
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
    // The folder is probed anew on each call, so a lock file or node_modules that appeared since
    // the last one counts.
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

QFuture<QList<UnaskedCommands>> unaskedCommands(const QString &folder, const std::optional<QString> &revision)
{
    return Git::inPool([folder, revision] {
        const QString rules = QStringLiteral(".codex/rules");
        const QString gemini = QStringLiteral(".gemini/settings.json");
        // Each file's name relative to the folder, and its text: none when it cannot be read
        // as UTF-8 text.
        QList<std::pair<QString, std::optional<QString>>> files;
        if (revision) {
            // With -z git ends each name with a NUL and leaves unusual characters unquoted, so a
            // name can be passed on to git show as it stands.
            const Git::Output listed = Git::runSync({QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("--name-only"),
                                                     QStringLiteral("-z"), *revision, QStringLiteral("--"), rules + u'/', gemini},
                                                    folder);
            QStringList names = listed.text.split(QChar(0), Qt::SkipEmptyParts);
            names.sort();
            for (const QString &name : std::as_const(names)) {
                // Only files directly in the rules folder count, as in the folder listing below:
                // ".codex/rules/a.rules" passes, ".codex/rules/sub/a.rules" does not.
                const bool rule = name.startsWith(rules + u'/') && !name.mid(rules.size() + 1).contains(u'/')
                    && name.endsWith(QLatin1String(".rules"));
                if (!rule && name != gemini)
                    continue;
                const Git::Output shown = Git::runSync({QStringLiteral("show"), *revision + u':' + name}, folder);
                // Bytes that are not UTF-8 come out replaced: not the file as codex reads it.
                files.append({name, shown.status == 0 && !shown.text.contains(QChar::ReplacementCharacter)
                                        ? std::optional(shown.text)
                                        : std::nullopt});
            }
        } else {
            for (const QString &name :
                 QDir(folder + u'/' + rules).entryList({QStringLiteral("*.rules")}, QDir::Files, QDir::Name))
                files.append({rules + u'/' + name, utf8File(folder + u'/' + rules + u'/' + name)});
            // Tested first so that a missing settings file adds no entry, as utf8File gives none
            // for a missing and an unreadable file alike.
            if (QFileInfo::exists(folder + u'/' + gemini))
                files.append({gemini, utf8File(folder + u'/' + gemini)});
        }
        QList<UnaskedCommands> found;
        for (const auto &[name, text] : std::as_const(files)) {
            if (name == gemini) {
                if (const QStringList added = text ? GeminiSettings::includeDirectories(text->toUtf8()) : QStringList();
                    !added.isEmpty())
                    found.append({QStringLiteral("gemini"), name, {}, false, added});
                continue;
            }
            // A file that cannot be read at all is named too: what it lets run is not known.
            const CodexRules::Reading reading = text ? CodexRules::read(*text) : CodexRules::Reading{{}, true};
            if (!reading.allowed.isEmpty() || reading.unread)
                found.append({QStringLiteral("codex"), name, reading.allowed, reading.unread, {}});
        }
        return found;
    });
}

QString unaskedKey(const UnaskedCommands &file)
{
    // The key holds the content as well as the name, so a changed rule gives a new key that an
    // earlier permission does not match. Commands "git push" and "npm" in a.rules give "codex
    // .codex/rules/a.rules: git push, npm". RevozevService::retry relies on the key starting with
    // the CLI and a space.
    QString key = file.cli + u' ' + file.file + QStringLiteral(": ") + file.commands.join(QStringLiteral(", "));
    if (file.unread)
        key += QStringLiteral(" (unread)");
    if (!file.folders.isEmpty())
        key += QStringLiteral(" edits ") + file.folders.join(QStringLiteral(", "));
    return key;
}

} // namespace kavrit
