#pragma once

#include "core/git/WorkspaceIntegration.h"

#include <QString>
#include <QStringList>

// What throwing a workspace away costs, in the user's words, for the bar's question and the
// close sheet alike.
namespace kavrit::DiscardText {

// What is lost with the branch, or that nothing is; a folder that went outside Kavrit is said
// first, as what was found.
QString loss(const WorkspaceIntegration::Loss &loss, const QString &branch);
// The sessions working in the workspace, named: they end with it (throwing it away), or with
// the delete the close sheet offers beside keeping the branch. Empty without any.
enum class Ending { throwingAway, deleting };
QString ends(const QStringList &sessionNames, Ending when);

} // namespace kavrit::DiscardText
