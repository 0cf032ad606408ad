/*
 * Words what is lost when a workspace goes and which sessions end with it, in the interface
 * language.
 */
#include "app/services/worktrees/DiscardText.h"

#include "app/base/L10n.h"

namespace kavrit::DiscardText {

QString loss(const WorkspaceIntegration::Loss &loss, const QString &branch)
{
    QString lost;
    QStringList parts;
    if (loss.commits >= 1)
        parts << L10n::plural(QStringLiteral("workspace.merge.commits"), loss.commits);
    if (loss.uncommittedFiles >= 1)
        parts << L10n::plural(QStringLiteral("workspace.merge.uncommitted"), loss.uncommittedFiles);
    // The first match wins. A branch that is gone hides the counts gathered above; otherwise 2
    // commits and 3 files are joined by a middle dot. With no counts, `merged` decides, and unset
    // differs from 0: only an unset value reaches the last text.
    if (loss.branchGone)
        lost = L10n::format(L("workspace.gone.branchGone"), {branch});
    else if (!parts.isEmpty())
        lost = L10n::format(L("workspace.discard.body"), {parts.join(QStringLiteral(" \u00B7 ")), branch});
    // Nothing to lose: a branch whose commits are merged says so, rather than that it made none.
    else if (loss.merged && *loss.merged >= 1)
        lost = L10n::format(L("workspace.close.merged"),
                            {branch, loss.base, L10n::plural(QStringLiteral("workspace.merge.commits"), *loss.merged)});
    else if (loss.merged)
        lost = L10n::format(L("workspace.discard.bodyEmpty"), {branch});
    else
        lost = L10n::format(L("workspace.close.allInBase"), {branch, loss.base});
    return loss.folderGone ? L("workspace.gone.found") + u' ' + lost : lost;
}

QString ends(const QStringList &sessionNames, Ending when)
{
    if (sessionNames.isEmpty())
        return {};
    // Joined by the interface language's rules, which may differ from the system locale's.
    const QString names = AppLanguages::locale(L10n::shared().language()).createSeparatedList(sessionNames);
    return L10n::format(L(when == Ending::deleting ? "workspace.close.ends" : "workspace.discard.ends"), {names});
}

} // namespace kavrit::DiscardText
