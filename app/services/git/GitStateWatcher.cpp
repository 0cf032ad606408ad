#include "app/services/git/GitStateWatcher.h"

#include "app/base/WhenReady.h"
#include "app/services/git/GitRunner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include <utility>

namespace kavrit {

namespace {

QString readSmall(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(512)).trimmed();
}

QString stamp(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("-");
    return QString::number(info.size()) + u'@' + QString::number(info.lastModified().toMSecsSinceEpoch());
}

} // namespace

GitStateWatcher::GitStateWatcher(QObject *parent) : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, &GitStateWatcher::settle);
}

void GitStateWatcher::setFolder(const QString &checkout)
{
    if (checkout == m_folder)
        return;
    m_folder = checkout;
    const quint64 token = ++m_token;
    watch({}, {});
    if (checkout.isEmpty())
        return;
    const QFuture<std::pair<QString, QString>> found = Git::inPool([checkout] {
        const Git::Output out = Git::runSync(
            {QStringLiteral("rev-parse"), QStringLiteral("--absolute-git-dir"), QStringLiteral("--git-common-dir")},
            checkout);
        const QStringList lines = out.text.split(u'\n', Qt::SkipEmptyParts);
        if (out.status != 0 || lines.size() < 2)
            return std::pair<QString, QString>();
        // The shared folder comes relative to the checkout unless it lies elsewhere.
        return std::pair(lines[0].trimmed(), QDir::cleanPath(QDir(checkout).absoluteFilePath(lines[1].trimmed())));
    });
    whenReady(found, this, [this, token](const std::pair<QString, QString> &dirs) {
        if (token != m_token)
            return;
        watch(dirs.first, dirs.second);
        // What moved while the folders were being found is in the baseline: the reader that
        // began with `setFolder` may have missed it, so it reads once more.
        if (m_watcher)
            emit changed();
    });
}

QStringList GitStateWatcher::watched() const
{
    return m_watcher ? m_watcher->directories() : QStringList();
}

void GitStateWatcher::watch(const QString &gitDir, const QString &commonDir)
{
    m_settle.stop();
    delete m_watcher;
    m_watcher = nullptr;
    m_gitDir = gitDir;
    m_commonDir = commonDir;
    if (gitDir.isEmpty())
        return;
    // Git writes through lock files renamed into place: the folders see every write.
    QStringList folders{gitDir, commonDir, commonDir + QStringLiteral("/refs/heads"),
                        commonDir + QStringLiteral("/worktrees")};
    QDirIterator branches(commonDir + QStringLiteral("/refs/heads"), QDir::Dirs | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
    while (branches.hasNext())
        folders.append(branches.next());
    folders.removeDuplicates();
    m_watcher = new QFileSystemWatcher(this);
    for (const QString &folder : std::as_const(folders))
        if (QFileInfo(folder).isDir())
            m_watcher->addPath(folder);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_settle.start(); });
    m_signature = signature();
}

QString GitStateWatcher::signature() const
{
    const QString head = readSmall(m_gitDir + QStringLiteral("/HEAD"));
    QString ref;
    if (head.startsWith(QStringLiteral("ref: ")))
        ref = readSmall(m_commonDir + u'/' + head.mid(5));
    // The repository's worktrees, as git keeps them: one added or removed anywhere is a move.
    const QStringList worktrees =
        QDir(m_commonDir + QStringLiteral("/worktrees")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    return QStringList{head,
                       ref,
                       stamp(m_gitDir + QStringLiteral("/index")),
                       stamp(m_commonDir + QStringLiteral("/packed-refs")),
                       stamp(m_gitDir + QStringLiteral("/MERGE_HEAD")),
                       worktrees.join(u'/')}
        .join(u'\n');
}

void GitStateWatcher::settle()
{
    // A branch folder made since ("kavrit/" with the first task), and the worktrees' folder
    // made with the first worktree, are watched too.
    if (m_watcher) {
        const QStringList known = m_watcher->directories();
        if (const QString worktrees = m_commonDir + QStringLiteral("/worktrees");
            !known.contains(worktrees) && QFileInfo(worktrees).isDir())
            m_watcher->addPath(worktrees);
        QDirIterator branches(m_commonDir + QStringLiteral("/refs/heads"), QDir::Dirs | QDir::NoDotAndDotDot,
                              QDirIterator::Subdirectories);
        while (branches.hasNext())
            if (const QString folder = branches.next(); !known.contains(folder))
                m_watcher->addPath(folder);
    }
    const QString now = signature();
    if (now == m_signature)
        return;
    m_signature = now;
    emit changed();
}

} // namespace kavrit
