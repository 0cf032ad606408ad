/*
 * Works out, purely from the text and values passed in, what a new worktree for a task should look
 * like and whether an existing one may be removed. plan ties the first part together: the branch
 * name leads to the folder, the allocated ports lead to the environment overrides, and the
 * top-level entries lead to the files to copy and the setup commands. parseWorktreeList and
 * untrackedEntries read git's output, and removalIsSafe judges one parsed entry. Nothing here runs
 * git or touches the disk, so a name or port is only as free as the caller's sets say.
 */
#include "core/git/Worktree.h"

#include "core/git/GitText.h"

#include <algorithm>

namespace kavrit::Worktree {
namespace {

// Ends a line at LF, CR or CR LF. The pair has to count as one end: taken as two it would add an
// empty line, and parseWorktreeList closes a record at an empty line. Text that ends in a line end
// gives a last empty string.
QStringList splitAnyLineEnd(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    lines.append(text.mid(start));
    return lines;
}

std::optional<QString> nonEmpty(const QString &value)
{
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

bool isSeparatorTrim(QChar c) { return c == u'-' || c == u'.' || c == u'_'; }

// Git refuses a branch name that ends in ".lock". Chopping one ending can bare another, hence the
// loop: "fix-.lock.lock" becomes "fix-.lock", then "fix". The result can be empty, and the callers
// then use fallbackBranchLeaf.
QString trimLeaf(QString leaf)
{
    qsizetype start = 0;
    while (start < leaf.size() && isSeparatorTrim(leaf[start]))
        ++start;
    leaf.remove(0, start);
    auto chopEnd = [&leaf] {
        while (!leaf.isEmpty() && isSeparatorTrim(leaf.back()))
            leaf.chop(1);
    };
    chopEnd();
    while (leaf.toLower().endsWith(QStringLiteral(".lock"))) {
        leaf.chop(5);
        chopEnd();
    }
    return leaf;
}

QString dropTrailingSlashes(QString path)
{
    while (path.size() >= 2 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QString joinPath(const QString &first, const QString &second)
{
    return first.endsWith(u'/') ? first + second : first + u'/' + second;
}

// Unlike dropTrailingSlashes this turns "/" into an empty name, which filesToCopy skips. "certs/"
// gives "certs", and a name without a slash comes back whole.
QString baseName(const QString &path)
{
    QString trimmed = path;
    while (trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

const QStringList &alwaysCopied()
{
    static const QStringList names{
        QStringLiteral(".npmrc"),          QStringLiteral(".yarnrc"),       QStringLiteral(".yarnrc.yml"),
        QStringLiteral(".netrc"),          QStringLiteral(".tool-versions"), QStringLiteral(".python-version"),
        QStringLiteral(".node-version"),   QStringLiteral(".ruby-version"), QStringLiteral(".secrets"),
        QStringLiteral("certs"),           QStringLiteral(".certs"),        QStringLiteral(".certificates")};
    return names;
}

// Entries have to be lower case, because filesToCopy looks up the lowered name: "Pods" is found as
// "pods".
const QSet<QString> &neverCopied()
{
    static const QSet<QString> names{
        QStringLiteral(".git"),          QStringLiteral("node_modules"),  QStringLiteral("vendor"),
        QStringLiteral("pods"),          QStringLiteral("dist"),          QStringLiteral("build"),
        QStringLiteral("out"),           QStringLiteral("target"),        QStringLiteral(".next"),
        QStringLiteral(".nuxt"),         QStringLiteral(".svelte-kit"),   QStringLiteral(".turbo"),
        QStringLiteral(".cache"),        QStringLiteral(".parcel-cache"), QStringLiteral(".venv"),
        QStringLiteral("venv"),          QStringLiteral("__pycache__"),   QStringLiteral(".mypy_cache"),
        QStringLiteral(".pytest_cache"), QStringLiteral(".gradle"),       QStringLiteral(".idea"),
        QStringLiteral(".ds_store"),     QStringLiteral("coverage")};
    return names;
}

// In order of preference, as setupCommands takes the first one present. A name added here also
// needs its own case in the longer setupCommands, or it ends up at plain "npm install".
const QStringList &lockFiles()
{
    static const QStringList names{QStringLiteral("pnpm-lock.yaml"), QStringLiteral("yarn.lock"),
                                   QStringLiteral("bun.lockb"), QStringLiteral("bun.lock"),
                                   QStringLiteral("package-lock.json")};
    return names;
}

} // namespace

const QStringList &envTemplateSuffixes()
{
    static const QStringList suffixes{QStringLiteral(".example"), QStringLiteral(".sample"),
                                      QStringLiteral(".template"), QStringLiteral(".dist"),
                                      QStringLiteral(".defaults")};
    return suffixes;
}

// A record runs from a "worktree" line to a blank line, the next "worktree" line or the end of the
// text; flush closes it in all three cases.
QList<WorktreeEntry> parseWorktreeList(const QString &text)
{
    QList<WorktreeEntry> entries;
    std::optional<WorktreeEntry> current;
    auto flush = [&] {
        if (current && !current->path.isEmpty()) {
            // Git lists the main worktree first, so only the first kept entry can be main, and not
            // when it is bare. Set before the append, while entries is still empty.
            current->isMain = entries.isEmpty() && !current->isBare;
            entries.append(*current);
        }
        current.reset();
    };
    for (const QString &line : splitAnyLineEnd(text)) {
        qsizetype start = 0;
        qsizetype end = line.size();
        while (start < end && (line[start] == u' ' || line[start] == u'\t'))
            ++start;
        while (end > start && (line[end - 1] == u' ' || line[end - 1] == u'\t'))
            --end;
        if (start == end) {
            flush();
            continue;
        }
        // Cut at the first space only, so a path with spaces stays whole: "worktree /src/my app"
        // gives "/src/my app". A word alone, such as "bare", gets an empty value.
        const qsizetype space = line.indexOf(u' ');
        const QString key = space < 0 ? line : line.left(space);
        const QString value = space < 0 ? QString() : line.mid(space + 1);
        if (key == u"worktree") {
            flush();
            current = WorktreeEntry{};
            current->path = value;
            continue;
        }
        if (!current)
            continue;
        if (key == u"HEAD") {
            current->head = nonEmpty(value);
        } else if (key == u"branch") {
            QString branch = value;
            if (branch.startsWith(QStringLiteral("refs/heads/")))
                branch.remove(0, 11);
            current->branch = nonEmpty(branch);
        } else if (key == u"bare") {
            current->isBare = true;
        } else if (key == u"detached") {
            current->isDetached = true;
        } else if (key == u"locked") {
            current->isLocked = true;
            current->lockReason = nonEmpty(value);
        } else if (key == u"prunable") {
            current->isPrunable = true;
            current->prunableReason = nonEmpty(value);
        }
    }
    flush();
    return entries;
}

QStringList untrackedEntries(const QString &porcelain)
{
    QStringList paths;
    for (const QString &line : porcelain.split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(QStringLiteral("?? ")))
            continue;
        QString path = line.mid(3);
        if (path.size() >= 2 && path.startsWith(u'"') && path.endsWith(u'"'))
            path = path.mid(1, path.size() - 2);
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

// After folding, each run of characters other than ASCII letters, digits and "_" becomes one
// separator: its first character if that is "." or "-", else "-". "Fix: the bug" gives
// "fix-the-bug", where the colon writes the "-" and the space after it nothing. So two dots never
// meet, which git would refuse in a branch name.
QString branchSlug(const QString &text, int maxLeafLength)
{
    const QString folded = GitText::folded(text).toLower();
    QString slug;
    bool lastWasSeparator = false;
    for (const char32_t c : folded.toUcs4()) {
        const bool asciiAlnum = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
        if (asciiAlnum || c == U'_') {
            slug += QChar(char16_t(c));
            lastWasSeparator = false;
        } else if (!lastWasSeparator) {
            slug += (c == U'.' || c == U'-') ? QChar(char16_t(c)) : QChar(u'-');
            lastWasSeparator = true;
        }
    }
    // Cut before trimming, since the cut can leave a separator or ".lock" at the end. A limit
    // below 1 is taken as 1.
    slug.truncate(std::max(maxLeafLength, 1));
    slug = trimLeaf(slug);
    return slug.isEmpty() ? fallbackBranchLeaf : slug;
}

QString branchName(const QString &text, const QSet<QString> &existing, const QString &prefix, int maxLeafLength)
{
    const QString slug = branchSlug(text, maxLeafLength);
    const QString first = prefix + slug;
    if (!existing.contains(first))
        return first;
    // The suffix is taken out of the limit, the prefix is not: with 40 characters, "-2" leaves 38
    // for the leaf and "-10" leaves 37. The shortened leaf is trimmed again, so that a cut at a
    // separator does not give "fix--2".
    for (qint64 n = 2;; ++n) {
        const QString suffix = u'-' + QString::number(n);
        QString leaf = trimLeaf(slug.left(std::max<qsizetype>(maxLeafLength - suffix.size(), 1)));
        if (leaf.isEmpty())
            leaf = fallbackBranchLeaf;
        const QString candidate = prefix + leaf + suffix;
        if (!existing.contains(candidate))
            return candidate;
    }
}

// "/src/app/" gives "/src/.kavrit-worktrees/app", and with the container "/wt" it gives "/wt/app".
// A path without a slash takes "." as its parent, and the root "/", which has no name, is called
// "repo".
QString worktreeRoot(const QString &repositoryPath, const std::optional<QString> &container)
{
    const QString repo = dropTrailingSlashes(repositoryPath);
    const qsizetype slash = repo.lastIndexOf(u'/');
    QString name = repo.mid(slash + 1);
    if (name.isEmpty())
        name = QStringLiteral("repo");
    QString base;
    if (container) {
        base = dropTrailingSlashes(*container);
    } else {
        QString parent = slash < 0 ? QStringLiteral(".") : repo.left(slash);
        if (parent.isEmpty())
            parent = QStringLiteral("/");
        base = joinPath(parent, containerDirectoryName);
    }
    return joinPath(base, name);
}

// Different branches can meet in one name, as "a/b" and "a-b" both give "a-b"; the second becomes
// "a-b-2" provided the first folder is in `taken`.
QString branchFolderName(const QString &branch, const QSet<QString> &taken)
{
    QString name = branch;
    name.replace(u'/', u'-');
    // No hidden folder, and none that climbs out of the root.
    if (name.startsWith(u'.'))
        name.replace(0, 1, u'-');
    if (name.isEmpty())
        name = fallbackBranchLeaf;
    if (!taken.contains(name))
        return name;
    for (int n = 2;; ++n) {
        const QString numbered = name + u'-' + QString::number(n);
        if (!taken.contains(numbered))
            return numbered;
    }
}

QString worktreePath(const QString &repositoryPath, const QString &branch, const std::optional<QString> &container,
                     const QSet<QString> &takenFolders)
{
    return joinPath(worktreeRoot(repositoryPath, container), branchFolderName(branch, takenFolders));
}

// The first match decides, so the order is the rule: what blocks comes before what can be
// confirmed, and a locked worktree with changes is blocked. A prunable entry without changes
// passes before its branch is looked at, so isMerged plays no part there.
RemovalVerdict removalIsSafe(const WorktreeEntry &entry, bool hasUncommittedChanges, bool isMerged)
{
    if (entry.isMain)
        return RemovalVerdict::blocked(RemovalConcern::mainWorktree);
    if (entry.isBare)
        return RemovalVerdict::blocked(RemovalConcern::bareRepository);
    if (entry.isLocked)
        return RemovalVerdict::blocked(RemovalConcern::locked);
    if (hasUncommittedChanges)
        return RemovalVerdict::needsConfirmation(RemovalConcern::uncommittedChanges);
    if (entry.isPrunable)
        return RemovalVerdict::safe();
    if (entry.isDetached || !entry.branch)
        return RemovalVerdict::needsConfirmation(RemovalConcern::detachedHead);
    return isMerged ? RemovalVerdict::safe() : RemovalVerdict::needsConfirmation(RemovalConcern::unmergedBranch);
}

WorktreePlan plan(const QString &task, const QString &repositoryPath, const QString &baseBranch,
                  const QStringList &topLevelEntries, const QMap<QString, qint64> &entrySizes,
                  const QSet<QString> &existingBranches, const QList<qint64> &basePorts,
                  const QSet<qint64> &takenPorts, const std::optional<QString> &container, qint64 maxCopyBytes,
                  const QSet<QString> &takenFolders)
{
    // The branch comes first because the folder is named after it, and the ports before the
    // overrides made from them. One port is asked for per base port, so no base ports means no
    // overrides.
    WorktreePlan result;
    result.branch = branchName(task, existingBranches, branchPrefix, maxBranchLeafLength);
    result.ports = allocatePorts(basePorts, takenPorts, int(basePorts.size()));
    result.path = worktreePath(repositoryPath, result.branch, container, takenFolders);
    result.filesToCopy = filesToCopy(topLevelEntries, entrySizes, maxCopyBytes);
    result.envOverrides = envOverrides(result.ports, basePorts);
    result.setupCommands = setupCommands(topLevelEntries);
    result.baseBranch = baseBranch;
    return result;
}

// Walks up from each start to the first free port and marks it used, so no port is given twice:
// base 3000, 3000 with 3000 taken gives 3001, 3002. Past the end of `base` its last port is the
// start, and an empty `base` starts at defaultBasePort.
QList<qint64> allocatePorts(const QList<qint64> &base, const QSet<qint64> &taken, int count)
{
    QList<qint64> ports;
    QSet<qint64> used = taken;
    for (int i = 0; i < count; ++i) {
        const qint64 start = base.isEmpty() ? defaultBasePort : (i < base.size() ? base[i] : base.last());
        if (start >= 65536)
            continue;
        // Ports below 1024 usually need special rights on Unix systems, so a base of 80 is
        // searched from 1024 up.
        qint64 port = std::max<qint64>(start, 1024);
        while (port < 65536 && used.contains(port))
            ++port;
        if (port >= 65536)
            continue;
        ports.append(port);
        used.insert(port);
    }
    return ports;
}

QStringList filesToCopy(const QStringList &candidates, const QMap<QString, qint64> &sizes, qint64 maxBytes)
{
    QStringList names;
    for (const QString &candidate : candidates) {
        const QString name = baseName(candidate);
        if (name.isEmpty())
            continue;
        const QString lower = name.toLower();
        if (neverCopied().contains(lower))
            continue;
        // Exactly ".env", or ".env." with an ending that does not mark a template: ".env.local" is
        // copied and ".env.example" is not. The ending is compared in lower case, so
        // ".env.Example" stays out too.
        const bool envFile = name == u".env"
            || (name.startsWith(QStringLiteral(".env."))
                && std::none_of(envTemplateSuffixes().begin(), envTemplateSuffixes().end(),
                                [&](const QString &suffix) { return lower.endsWith(suffix); }));
        if (!envFile && !alwaysCopied().contains(name))
            continue;
        // The size may be stored under the bare name or under the path as given; the bare name
        // wins. A file of unknown size is copied, and so is one of exactly maxBytes.
        const auto size = sizes.constFind(name) != sizes.constEnd() ? sizes.constFind(name) : sizes.constFind(candidate);
        if (size != sizes.constEnd() && *size > maxBytes)
            continue;
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

// Holds only the ports that moved: 3000 and 4000 turned into 3000 and 4001 give just PORT_2=4001.
// The first port is plain PORT, so the numbers begin at 2.
QMap<QString, QString> envOverrides(const QList<qint64> &ports, const QList<qint64> &original)
{
    QMap<QString, QString> variables;
    const qsizetype count = std::min(ports.size(), original.size());
    for (qsizetype i = 0; i < count; ++i) {
        if (ports[i] == original[i])
            continue;
        const QString name = i == 0 ? QStringLiteral("PORT") : QStringLiteral("PORT_") + QString::number(i + 1);
        variables.insert(name, QString::number(ports[i]));
    }
    return variables;
}

QStringList setupCommands(const QStringList &topLevelEntries)
{
    QSet<QString> names;
    for (const QString &entry : topLevelEntries)
        names.insert(baseName(entry));
    std::optional<QString> lock;
    for (const QString &candidate : lockFiles()) {
        if (names.contains(candidate)) {
            lock = candidate;
            break;
        }
    }
    auto has = [&names](const char *name) { return names.contains(QString::fromLatin1(name)); };
    return setupCommands(has("package.json"), lock, has("Podfile"), has("Cargo.toml"), has("go.mod"),
                         has("requirements.txt"), has("pyproject.toml"), has("uv.lock"), has("Gemfile"));
}

QStringList setupCommands(bool hasPackageJSON, const std::optional<QString> &hasLockfile, bool hasPodfile,
                          bool hasCargoToml, bool hasGoMod, bool hasRequirementsTxt, bool hasPyprojectToml,
                          bool hasUvLock, bool hasGemfile)
{
    QStringList commands;
    if (hasPackageJSON) {
        // Empty without a lockfile, which leads to plain "npm install". The "||" below needs a
        // shell: it runs the second command when "npm ci" fails.
        const QString lock = hasLockfile.value_or(QString());
        if (lock == u"pnpm-lock.yaml")
            commands << QStringLiteral("pnpm install");
        else if (lock == u"yarn.lock")
            commands << QStringLiteral("yarn install");
        else if (lock == u"bun.lockb" || lock == u"bun.lock")
            commands << QStringLiteral("bun install");
        else if (lock == u"package-lock.json")
            commands << QStringLiteral("npm ci || npm install");
        else
            commands << QStringLiteral("npm install");
    }
    if (hasPodfile)
        commands << QStringLiteral("pod install");
    if (hasCargoToml)
        commands << QStringLiteral("cargo fetch");
    if (hasGoMod)
        commands << QStringLiteral("go mod download");
    // At most one Python command, so the order matters: with uv.lock, pyproject.toml and
    // requirements.txt all present only "uv sync" is returned.
    if (hasUvLock)
        commands << QStringLiteral("uv sync");
    else if (hasPyprojectToml)
        commands << QStringLiteral("python3 -m pip install -e .");
    else if (hasRequirementsTxt)
        commands << QStringLiteral("python3 -m pip install -r requirements.txt");
    if (hasGemfile)
        commands << QStringLiteral("bundle install");
    return commands;
}

} // namespace kavrit::Worktree
