#pragma once

#include "core/git/Merge.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit {

enum class GhTool { unknown, missing, notAuthenticated, ready };
enum class GhPullRequestState { open, draft, merged, closed };

struct GhPullRequest {
    qint64 number = 0;
    QString title;
    QString url;
    GhPullRequestState state = GhPullRequestState::open;
    bool operator==(const GhPullRequest &) const = default;
};

// The pull-request state of one checkout. `open` carries the pull request whatever its
// state; `unknown` means no answer (tool not ready, no remote); `none` that none was found.
struct GhReviewState {
    enum class Kind { open, unknown, none };
    Kind kind = Kind::unknown;
    GhPullRequest pullRequest;

    static GhReviewState opened(const GhPullRequest &pr) { return {Kind::open, pr}; }
    static GhReviewState unknownState() { return {Kind::unknown, {}}; }
    static GhReviewState noneFound() { return {Kind::none, {}}; }
    bool operator==(const GhReviewState &other) const
    {
        return kind == other.kind && (kind != Kind::open || pullRequest == other.pullRequest);
    }
};

enum class MergeRepair { reviewChanges, none };

namespace Gh {

inline const QString pullRequestFields = QStringLiteral("number,title,url,state,isDraft");

// Reads the JSON of "gh pr view --json <fields>"; none when it is not such an object.
std::optional<GhPullRequest> pullRequest(const QString &json);
// The arguments after "gh" that start a pull request in the web browser.
QStringList createArguments(const QString &title, const QString &body);
// The tool's state from the exit status and error text of "gh auth status".
GhTool tool(int status, const QString &stderrText);
// What the user can do about a blocked merge.
MergeRepair repair(MergeReadiness::BlockReason reason);

} // namespace Gh
} // namespace kavrit
