/*
 * Finds the git folder of a project and reads its HEAD file to name what is checked out. Each step
 * that fails ends the search with none, so callers cannot tell a missing repository from an
 * unreadable one.
 */
#include "core/git/GitHead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kavrit::GitHead {
namespace {

std::optional<QString> readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll returns what it got even after an error, so the error is checked to avoid using a
    // partial text.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

} // namespace

std::optional<QString> readGitHeadBranch(const QString &projectPath)
{
    const QString dotGit = QDir(projectPath).filePath(QStringLiteral(".git"));
    const QFileInfo info(dotGit);
    if (!info.exists())
        return std::nullopt;

    QString gitDir;
    if (info.isDir()) {
        gitDir = dotGit;
    } else {
        const auto text = readText(dotGit);
        if (!text || !text->startsWith(QStringLiteral("gitdir:")))
            return std::nullopt;
        // 7 is the length of "gitdir:".
        const QString named = text->mid(7).trimmed();
        if (named.isEmpty())
            return std::nullopt;
        gitDir = named.startsWith(u'/') ? named : QDir(projectPath).filePath(named);
    }

    const auto head = readText(QDir(gitDir).filePath(QStringLiteral("HEAD")));
    if (!head)
        return std::nullopt;
    // Trimming removes the line break at the end of the file, which would otherwise become part of
    // the branch name.
    const QString trimmed = head->trimmed();
    static const QString refPrefix = QStringLiteral("ref: refs/heads/");
    // Only the prefix is cut, so a branch such as "feature/login" keeps its slash.
    if (trimmed.startsWith(refPrefix))
        return trimmed.mid(refPrefix.size());
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed.left(7);
}

} // namespace kavrit::GitHead
