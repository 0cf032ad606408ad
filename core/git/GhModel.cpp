/*
 * Translates between the gh command line tool and the program's own types. It reads a pull request
 * from JSON, builds the arguments that create one, and maps an exit status with its error text to
 * a tool state. The functions only compute values; none of them runs the tool.
 */
#include "core/git/GhModel.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace kavrit::Gh {

std::optional<GhPullRequest> pullRequest(const QString &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    const QJsonValue number = object.value(QStringLiteral("number"));
    const QJsonValue title = object.value(QStringLiteral("title"));
    const QJsonValue url = object.value(QStringLiteral("url"));
    if (!number.isDouble() || !title.isString() || !url.isString())
        return std::nullopt;
    const double value = number.toDouble();
    // JSON numbers arrive as doubles. The limit lies just below 2^53 (about 9.007e15), under which
    // whole numbers are exact, so the cast to qint64 loses nothing; 12.5 is refused.
    if (!std::isfinite(value) || value != std::trunc(value) || std::fabs(value) > 9.0e15)
        return std::nullopt;
    const QJsonValue draft = object.value(QStringLiteral("isDraft"));
    const bool isDraft = draft.isBool() && draft.toBool();
    const QJsonValue stateValue = object.value(QStringLiteral("state"));
    // A missing state counts as open, and so does a state other than the two tested below.
    const QString state = stateValue.isString() ? stateValue.toString().toUpper() : QStringLiteral("OPEN");

    GhPullRequest pr;
    pr.number = qint64(value);
    pr.title = title.toString();
    pr.url = url.toString();
    // Merged and closed win over the draft flag, which only divides the open ones.
    if (state == u"MERGED")
        pr.state = GhPullRequestState::merged;
    else if (state == u"CLOSED")
        pr.state = GhPullRequestState::closed;
    else
        pr.state = isDraft ? GhPullRequestState::draft : GhPullRequestState::open;
    return pr;
}

QStringList createArguments(const QString &title, const QString &body)
{
    QStringList args{QStringLiteral("pr"), QStringLiteral("create"), QStringLiteral("--web")};
    if (!title.isEmpty())
        args << QStringLiteral("--title=") + title; // one word, so a title starting with "-" stays a value
    if (!body.isEmpty())
        args << QStringLiteral("--body=") + body;
    return args;
}

GhTool tool(int status, const QString &stderrText)
{
    const QString error = stderrText.toLower();
    // 127 is the status a shell gives when it cannot find the command.
    if (status == 127)
        return GhTool::missing;
    // Checked before the general status test, since a missing tool may also show up as another
    // failing status with such a message.
    if (error.contains(QStringLiteral("command not found")) || error.contains(QStringLiteral("no such file")))
        return GhTool::missing;
    return status != 0 ? GhTool::notAuthenticated : GhTool::ready;
}

MergeRepair repair(MergeReadiness::BlockReason reason)
{
    return reason == MergeReadiness::BlockReason::uncommittedChanges ? MergeRepair::reviewChanges : MergeRepair::none;
}

} // namespace kavrit::Gh
