/*
 * Runs git for a checkout and publishes two separate results: the file diffs from load and the
 * grouped change tree from reload. Both take the path and comparison ref first, do the work in
 * Git::inPool and drop the result if m_loadedPath has moved on meanwhile. The scope filter chooses
 * the ref, HEAD or the base branch. Staging, unstaging and discarding run their git command and
 * then reload the tree, which also records what may be discarded.
 */
#include "app/services/changes/DiffService.h"

#include "app/services/chrome/UntrackedFiles.h"


#include "app/base/FeatureUsage.h"
#include "app/base/WhenReady.h"
#include "app/services/git/GitRunner.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStringDecoder>

#include <algorithm>

namespace kavrit {

namespace {

const QString filterKey = QStringLiteral("shell.changes.filter");
const QString head = QStringLiteral("HEAD");

// A rename from a.txt to b.txt goes by b.txt; the old path serves only when there is no new one.
QString keyOf(const DiffFile &file)
{
    return file.newPath.value_or(file.oldPath.value_or(QString()));
}

// The ref a scope compares against: the base's fork point with HEAD, so commits the base
// gained later never read as reverted lines; the base itself when there is none.
QString resolvedRef(const QString &ref, const QString &path)
{
    if (ref == head)
        return ref;
    // --end-of-options keeps a ref that begins with a dash from being read as an option.
    const Git::Output out = Git::runSync({QStringLiteral("merge-base"), QStringLiteral("--end-of-options"), ref, head}, path);
    const QString sha = out.text.trimmed();
    return out.status == 0 && !sha.isEmpty() ? sha : ref;
}

// Compares the ref with the working tree, so commits since the ref, staged edits and unstaged
// edits all appear in one diff. Colour and external diff tools are switched off because the output
// goes to a parser.
Git::Output diffAgainst(const QString &ref, const QString &path)
{
    return Git::runSync({QStringLiteral("--no-pager"), QStringLiteral("diff"), QStringLiteral("--no-color"),
                         QStringLiteral("--no-ext-diff"), QStringLiteral("--find-renames"),
                         QStringLiteral("--end-of-options"), ref},
                        path);
}

GitChange::Kind kindOf(DiffFileStatus status)
{
    switch (status) {
    case DiffFileStatus::added: return GitChange::Kind::added;
    case DiffFileStatus::deleted: return GitChange::Kind::deleted;
    case DiffFileStatus::renamed: return GitChange::Kind::renamed;
    case DiffFileStatus::modified:
    case DiffFileStatus::binary: return GitChange::Kind::modified;
    }
    return GitChange::Kind::modified;
}

// Lists an untracked file without its text; the binary mark stands for content that is too large
// or not UTF-8 as well.
DiffFile placeholder(const QString &path)
{
    DiffFile file;
    file.newPath = path;
    file.status = DiffFileStatus::added;
    file.isBinary = true;
    return file;
}

} // namespace

// What the pool job hands back to reload. When ok stays false, an empty tree is published;
// commitOnly holds the ids of changes that git status did not list.
struct DiffService::TreeRead {
    bool ok = false;
    ChangeTree tree;
    QSet<QString> commitOnly;
};

QString DiffService::toRaw(Scope scope)
{
    return scope == Scope::uncommitted ? QStringLiteral("uncommitted") : QStringLiteral("all");
}

DiffService::DiffService(QObject *parent) : QObject(parent)
{
    // A missing or unknown stored value selects the wider scope.
    const QString stored = QSettings().value(filterKey).toString();
    m_filter = stored == QStringLiteral("uncommitted") ? Scope::uncommitted : Scope::all;
}

DiffService::DiffService(Scope scope, QObject *parent) : QObject(parent), m_filter(scope) {}

DiffService &DiffService::shared()
{
    static DiffService *service = new DiffService();
    return *service;
}

void DiffService::setFilter(Scope scope)
{
    // Stored before the comparison, so choosing the scope already in force still writes it to the
    // settings; the signal is sent only for a real change.
    QSettings().setValue(filterKey, toRaw(scope));
    if (scope == m_filter)
        return;
    m_filter = scope;
    Q_EMIT filterChanged(scope);
}

// The branch is recorded with the checkout path loaded at this moment, so the path must be set
// first. Nothing is read again here: listeners of the signal have to ask for that.
void DiffService::setBaseBranch(const std::optional<QString> &branch)
{
    m_baseBranch = branch;
    m_baseBranchPath = m_loadedPath;
    Q_EMIT baseBranchChanged();
}

QString DiffService::comparisonRef() const
{
    if (m_filter == Scope::uncommitted)
        return head;
    // Without a base branch, both scopes compare against HEAD.
    return m_baseBranch.value_or(head);
}

void DiffService::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
}

void DiffService::setLoadedPath(const QString &path)
{
    if (m_loadedPath == path)
        return;
    m_loadedPath = path;
}

// Compares code points of the composed form, so the two spellings of an accented letter sort
// alike. Plain UTF-16 order would put U+1F600, whose first unit is 0xD83D, before U+FF5E; here it
// comes after.
void DiffService::sortByPath(QList<DiffFile> &files)
{
    std::stable_sort(files.begin(), files.end(), [](const DiffFile &a, const DiffFile &b) {
        const QList<uint> ka = keyOf(a).normalized(QString::NormalizationForm_C).toUcs4();
        const QList<uint> kb = keyOf(b).normalized(QString::NormalizationForm_C).toUcs4();
        return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end());
    });
}

// Reads untracked files as additions within a byte budget. With a totalCap of 100 and files of 60,
// 50 and 30 bytes, each under the single-file cap, the first is read, the second becomes a
// placeholder (60 + 50 > 100) and the third still fits at 90.
QList<DiffFile> DiffService::untrackedFiles(const QString &checkout, const QStringList &paths, qint64 totalCap)
{
    QList<DiffFile> out;
    qint64 decoded = 0;
    for (const QString &path : paths) {
        QFile file(QDir(checkout).filePath(path));
        if (!file.open(QIODevice::ReadOnly))
            continue; // gone since the listing, or unreadable
        const qint64 size = file.size();
        if (size > untrackedSizeCap || decoded + size > totalCap) {
            out.append(placeholder(path));
            continue;
        }
        QByteArray bytes;
        // An empty file cannot be mapped; it goes on as empty text and is still listed.
        if (size > 0) {
            if (uchar *mapped = file.map(0, size)) {
                // The bytes are copied out because the mapping is gone after unmap.
                bytes = QByteArray(reinterpret_cast<const char *>(mapped), size);
                file.unmap(mapped);
            } else {
                bytes = file.readAll();
            }
        }
        // Checked before decoding, since a NUL byte is valid UTF-8 and the decoder would let it
        // through.
        if (bytes.left(binaryProbeBytes).contains('\0')) {
            out.append(placeholder(path));
            continue;
        }
        // Stateless makes a sequence cut off at the end of the file an error instead of a state
        // kept for a next call. The conversion runs when the result is assigned to the QString, so
        // hasError has to be asked after that.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(bytes);
        if (decoder.hasError()) {
            out.append(placeholder(path));
            continue;
        }
        // Only files kept as text use up the budget.
        decoded += size;
        out.append(UnifiedDiff::addedFile(path, text));
    }
    return out;
}

// The ref is worked out before the job starts, so a filter change during the read does not affect
// it. The job captures values alone and touches no member.
void DiffService::load(const QString &path)
{
    setLoadedPath(path);
    setLoading(true);
    const QString ref = comparisonRef();
    whenReady(Git::inPool([path, ref] {
        QList<DiffFile> files = UnifiedDiff::parse(diffAgainst(resolvedRef(ref, path), path).text);
        // git diff leaves untracked files out, so they are listed separately, without the ignored
        // ones. With -z the names arrive unquoted and NUL-separated, so a line break in a name
        // does no harm.
        const Git::Output listed = Git::runSync(
            {QStringLiteral("ls-files"), QStringLiteral("--others"), QStringLiteral("--exclude-standard"), QStringLiteral("-z")},
            path);
        if (listed.status == 0) {
            const QStringList untracked = listed.text.split(QChar(u'\0'), Qt::SkipEmptyParts);
            files.append(untrackedFiles(path, untracked));
        }
        sortByPath(files);
        return files;
    }), this, [this, path](const QList<DiffFile> &files) {
        if (m_loadedPath != path)
            return;
        m_files = files;
        // Sent while loading is still set, so a listener sees the new files before the flag
        // clears.
        Q_EMIT filesChanged();
        setLoading(false);
    });
}

// With staged, compares the index with HEAD; otherwise the working tree with the index. A failed
// git run gives an empty list.
QFuture<QList<DiffFile>> DiffService::sideDiff(const QString &checkout, const QString &path, bool staged)
{
    return Git::inPool([checkout, path, staged] {
        QStringList arguments{QStringLiteral("--no-pager"), QStringLiteral("diff"), QStringLiteral("--no-color"),
                              QStringLiteral("--no-ext-diff")};
        if (staged)
            arguments << QStringLiteral("--cached");
        // The literal prefix turns off wildcards: a file named a[1].txt would otherwise be taken
        // as a pattern that matches a1.txt.
        arguments << QStringLiteral("--") << QStringLiteral(":(literal)") + path;
        const Git::Output out = Git::runSync(arguments, checkout);
        return out.status == 0 ? UnifiedDiff::parse(out.text) : QList<DiffFile>();
    });
}

// Starts two independent jobs; the tree and the diffs may arrive in either order.
void DiffService::refresh(const QString &path)
{
    reload(path);
    load(path);
}

// Builds the tree from git status with line counts from the staged and unstaged diffs, then, for
// the wider scope, adds files changed only by commits since the ref.
void DiffService::reload(const QString &path)
{
    setLoadedPath(path);
    const QString ref = comparisonRef();
    const bool all = m_filter == Scope::all;
    whenReady(Git::inPool([path, ref, all] {
        TreeRead read;
        // --untracked-files=all names each file inside a new folder rather than the folder alone,
        // which the line count below depends on.
        const Git::Output status = Git::runSync(
            {QStringLiteral("status"), QStringLiteral("--porcelain=v1"), QStringLiteral("-z"), QStringLiteral("--untracked-files=all")},
            path);
        if (status.status != 0)
            return read;
        read.ok = true;
        const Git::Output staged = Git::runSync({QStringLiteral("--no-pager"), QStringLiteral("diff"), QStringLiteral("--cached"),
                                                 QStringLiteral("--numstat"), QStringLiteral("--no-color"), QStringLiteral("-z")},
                                                path);
        const Git::Output unstaged = Git::runSync({QStringLiteral("--no-pager"), QStringLiteral("diff"), QStringLiteral("--numstat"),
                                                   QStringLiteral("--no-color"), QStringLiteral("-z")},
                                                  path);
        QList<GitChange> changes = GitStatus::merging(GitStatus::parsePorcelain(status.text),
                                                      GitStatus::parseNumstat(staged.text),
                                                      GitStatus::parseNumstat(unstaged.text));
        // No diff counts an untracked file: its lines are additions, by the rule the rail's
        // count of the project uses, so both show one number.
        const QDir root(path);
        for (GitChange &change : changes)
            if (change.kind == GitChange::Kind::untracked)
                change.additions = UntrackedFiles::lines(root.filePath(change.path)).value_or(0);
        QList<GitChange> committed;
        if (all) {
            const Git::Output diff = diffAgainst(resolvedRef(ref, path), path);
            if (diff.status == 0) {
                // The diff against the ref also contains uncommitted edits. If a.cpp was changed
                // in a commit and b.cpp is edited now, both are in it, but status has already
                // listed b.cpp, so only a.cpp is added as committed.
                QSet<QString> listed;
                for (const GitChange &change : std::as_const(changes))
                    listed.insert(change.path);
                for (const DiffFile &file : UnifiedDiff::parse(diff.text)) {
                    const QString key = keyOf(file);
                    if (listed.contains(key))
                        continue;
                    GitChange change;
                    change.path = key;
                    change.kind = kindOf(file.status);
                    change.additions = file.additions;
                    change.deletions = file.deletions;
                    read.commitOnly.insert(change.id());
                    committed.append(change);
                }
            }
        }
        read.tree = GitStatus::group(changes, committed);
        return read;
    }), this, [this, path](const TreeRead &read) {
        // A read for a checkout that is no longer shown is stale, failed or not.
        if (m_loadedPath != path)
            return;
        publishTree(read.ok ? read.tree : ChangeTree::empty(), read.commitOnly, path);
    });
}

void DiffService::publishTree(const ChangeTree &tree, const QSet<QString> &commitOnly, const QString &path)
{
    // All three are set before the signal, so a listener that calls isDiscardable gets an answer
    // from the same read as the tree.
    m_tree = tree;
    m_commitOnly = commitOnly;
    m_treePath = path;
    Q_EMIT treeChanged();
}

// A file that only commits changed has no uncommitted edit to throw away. The answer rests on the
// last published tree.
bool DiffService::isDiscardable(const GitChange &change) const
{
    return !m_commitOnly.contains(change.id());
}

QList<GitChange> DiffService::discardable(const QList<GitChange> &changes) const
{
    QList<GitChange> out;
    for (const GitChange &change : changes)
        if (isDiscardable(change))
            out.append(change);
    return out;
}

// The tree is read again whatever git returned, so it shows the real state after a failure too.
// The diffs from load are left as they are.
void DiffService::stage(const GitChange &change, const QString &path)
{
    const QString file = change.path;
    whenReady(Git::run({QStringLiteral("add"), QStringLiteral("--"), file}, path), this, [this, path](const Git::Output &) {
            reload(path);
            recordFeatureUse(QStringLiteral("diff_stage"));
        });
}

void DiffService::unstage(const GitChange &change, const QString &path)
{
    // Resets the index entry to HEAD; the edits in the working file stay.
    whenReady(Git::run({QStringLiteral("restore"), QStringLiteral("--staged"), QStringLiteral("--"), change.path}, path), this,
              [this, path](const Git::Output &) { reload(path); });
}

// Throws the changes away for good: untracked files are deleted, the others go back to HEAD in
// both index and working tree. Changes known only from commits are filtered out first.
void DiffService::discard(const QList<GitChange> &changes, const QString &path)
{
    QStringList untracked;
    QStringList others;
    for (const GitChange &change : discardable(changes))
        (change.kind == GitChange::Kind::untracked ? untracked : others).append(change.path);
    whenReady(Git::inPool([untracked, others, path] {
               Git::Output last;
               // The check matters: git clean without paths would delete untracked files
               // throughout the folder it runs in. The two lists are kept apart because restore
               // rejects paths git does not track.
               if (!untracked.isEmpty())
                   last = Git::runSync(QStringList{QStringLiteral("clean"), QStringLiteral("-f"), QStringLiteral("--")} + untracked, path);
               if (!others.isEmpty())
                   last = Git::runSync(QStringList{QStringLiteral("restore"), QStringLiteral("--staged"),
                                                   QStringLiteral("--worktree"), QStringLiteral("--")}
                                           + others,
                                       path);
               return last;
           }),
              this, [this, path](const Git::Output &) {
            reload(path);
            recordFeatureUse(QStringLiteral("diff_discard"));
        });
}

} // namespace kavrit
