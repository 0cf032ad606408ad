/*
 * Turns a refused merge into one translated sentence: the kind of refusal picks the text, and one
 * helper lists the files in the way for the kinds that name them.
 */
#include "app/services/worktrees/MergeRefusalText.h"

#include "app/base/L10n.h"

namespace kavrit::MergeRefusalText {

namespace {

constexpr qsizetype namedFiles = 3;

// With five files the first three are named and the plural text gets 2. With exactly three nothing
// is added, and an empty list gives an empty string.
QString fileList(const QStringList &files)
{
    QString out = files.mid(0, namedFiles).join(QStringLiteral(", "));
    if (files.size() > namedFiles)
        out += u' ' + L10n::plural(QStringLiteral("workspace.merge.refused.more"), files.size() - namedFiles);
    return out;
}

} // namespace

QString sentence(const MergeRefusal &refusal, const QString &folderName)
{
    using Kind = MergeRefusal::Kind;
    switch (refusal.kind) {
    case Kind::localChanges:
        return L10n::format(L("workspace.merge.refused.localChanges"), {fileList(refusal.files), folderName});
    case Kind::untrackedFiles:
        return L10n::format(L("workspace.merge.refused.untracked"), {fileList(refusal.files), folderName});
    case Kind::conflicts:
        return L10n::format(L("workspace.merge.refused.conflicts"), {fileList(refusal.files), folderName});
    case Kind::other:
        break;
    }
    return L10n::format(L("workspace.merge.refused.other"), {folderName});
}

} // namespace kavrit::MergeRefusalText
