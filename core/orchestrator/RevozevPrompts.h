#pragma once

#include "core/orchestrator/RevozevPlan.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Every text the orchestrator sends to an agent, and the readers of the answers they demand.
// Fixed English texts; each function joins them with its inputs and sends nothing.
namespace kavrit::RevozevPrompts {

// Kept output is cut to these many user-perceived characters.
inline constexpr qsizetype logTail = 6000;
inline constexpr qsizetype historyTail = 6000;
inline constexpr qsizetype diffHead = 30000;

// The planning conversation. A Cold variant is its plain text followed by the reports of the
// earlier phases, for a session that has not seen them.
QString recon(const QString &request, const QString &projectContext);
QString design(const QString &request);
QString designCold(const QString &request, const QString &recon);
QString planPhase(const QString &request);
QString planPhaseCold(const QString &request, const QString &recon, const QString &decisions);
QString decompose(const QString &request, qint64 maxParallel);
QString decomposeCold(const QString &request, const QString &recon, const QString &decisions,
                      const QString &planProse, qint64 maxParallel);

QString groundedCritique(const QString &request, const QString &decisions, const QString &planProse,
                         const QString &planJSON);
QString judge(const QString &request, const QString &planA, const QString &planB);
// The plan as compact JSON with sorted keys: the same plan gives the same text.
QString planJSON(const RevozevPlan &plan);

QString contracts(const QList<RevozevBlock> &blocks, const QString &feature);
QString worker(const RevozevBlock &block, const QString &feature, const QString &projectContext);
QString fixBuild(const RevozevBlock &block, const QString &log);
QString review(const RevozevBlock &block, const QString &diff);
QString fixReview(const RevozevBlock &block, const QString &findings);
QString fixZone(const RevozevBlock &block, const QStringList &violations);
QString resolveConflict(const RevozevBlock &block, const QString &integrationBranch);
// The block's own conversation continued after the run was interrupted mid-turn.
QString resumeInterrupted(const RevozevBlock &block);
// Appended to a block's prompt when its worktree already holds commits of an earlier,
// interrupted attempt (`log`: one line each).
QString earlierWork(const QString &log);
// Appended to a block's prompt when the user turned down actions of an earlier attempt at it
// (in the CLI's words, one each).
QString declinedByUser(const QStringList &declined);
QString replan(const RevozevBlock &block, const QString &history, const QString &planSummary);
QString retro(const QString &runReport);

// The marker a worker puts in its summary when the plan itself is wrong.
inline constexpr QLatin1StringView replanMarker{"REVOZEV-REPLAN:"};

struct ReviewVerdict {
    bool ok = false;
    QString findings;

    bool operator==(const ReviewVerdict &) const = default;
};

struct JudgeVerdict {
    QString winner;  // "A" or "B"
    QString grafts;

    bool operator==(const JudgeVerdict &) const = default;
};

// An answer without the demanded shape gives none (an empty list for lessons).
std::optional<ReviewVerdict> parseReviewVerdict(const QString &answer);
std::optional<JudgeVerdict> parseJudgeVerdict(const QString &answer);
// An empty list is the agent giving up. Ids that could not name a branch are refused, like a
// planned block's.
std::optional<QList<RevozevBlock>> parseReplanBlocks(const QString &answer);
// Bullet lines starting "- ", each cut to 200 characters.
QStringList parseLessons(const QString &answer);

} // namespace kavrit::RevozevPrompts
