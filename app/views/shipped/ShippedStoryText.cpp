/*
 * Turns a week's story into the wording of its card and posts. Two tests steer most of it: whether
 * there is at least a minute of agent work, and whether the report calls its saved time
 * meaningful. Headline, label and posts ask the same helpers, so they tell the same story about
 * one week. Figures are formatted by the ShippedText functions, and nothing is kept between calls.
 */
#include "app/views/shipped/ShippedStoryText.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/shipped/ShippedText.h"

#include <algorithm>
#include <cmath>

namespace kavrit::ShippedStoryText {

namespace {

bool saved(const ShippedStory &s) { return s.report.savedTimeIsMeaningful(); }

// Rounds to the nearest hour, halves upwards for positive times: 5400 seconds is 1.5 hours and
// becomes 7200.
double wholeHours(double seconds) { return std::round(seconds / 3600) * 3600; }

} // namespace

QString duration(double seconds) { return formatShortDuration(std::max(seconds, 60.0)); }

// The limit has to match the floor in duration(), or a week with a few seconds of work would be
// shown as a full minute.
bool hasAgentWork(const ShippedReport &report) { return report.agentSeconds >= 60; }

QString kicker(const ShippedStory &story) { return L(saved(story) ? "shipped.kicker.saved" : "shipped.kicker.agent"); }

// The empty week is tested first, as it has no duration to show. With 10 hours of agent time
// against 4.5 hours of wall-clock time, the 5.5 hours between them round to "+6h" in English.
QString heroValue(const ShippedStory &story)
{
    const ShippedReport &r = story.report;
    if (!hasAgentWork(r))
        return L("shipped.hero.none");
    if (saved(story))
        return QStringLiteral("+") + duration(wholeHours(r.agentSeconds - r.wallClockSeconds));
    if (r.agentSeconds >= 3600)
        return duration(wholeHours(r.agentSeconds));
    // Under an hour the minutes are kept: rounding 25 minutes to whole hours would give 0, which
    // duration() would then show as one minute.
    return duration(r.agentSeconds);
}

// Empty without agent work, when heroValue returns a message instead of a figure to be labelled.
QString heroLabel(const ShippedStory &story)
{
    if (!hasAgentWork(story.report))
        return {};
    return L(saved(story) ? "shipped.saved.label" : "shipped.hero.label");
}

// Offered only when the headline shows total agent time, and then only from two work days up, the
// limit formatWorkdays sets.
std::optional<QString> proof(const ShippedStory &story)
{
    if (saved(story))
        return std::nullopt;
    const std::optional<QString> days = formatWorkdays(story.report.agentSeconds);
    if (!days)
        return std::nullopt;
    return L10n::format(L("shipped.proof.workdays"), {*days});
}

// The order counts: linkedInPost quotes the first entry alone, so a peak wins over the longest
// session, and that over the best day.
std::vector<Moment> moments(const ShippedStory &story)
{
    const ShippedReport &r = story.report;
    std::vector<Moment> out;
    if (r.maxConcurrency >= 2 && r.peakConcurrencyAt)
        out.push_back({QStringLiteral("bolt.fill"),
                       L10n::format(L("shipped.moment.peak"),
                                    {formatWeekdayHour(*r.peakConcurrencyAt), QVariant::fromValue(r.maxConcurrency)})});
    if (r.longestSessionSeconds >= 3600)
        out.push_back({QStringLiteral("timer"), L10n::format(L("shipped.moment.longest"), {duration(r.longestSessionSeconds)})});
    if (const std::optional<qint64> day = r.bestDay())
        out.push_back({QStringLiteral("calendar"), L10n::format(L("shipped.moment.bestDay"), {weekdayName(int(*day))})});
    return out;
}

std::vector<std::pair<QString, QString>> stats(const ShippedStory &story)
{
    const ShippedReport &r = story.report;
    std::vector<std::pair<QString, QString>> out{{formatCount(r.prompts), L("shipped.stat.prompts")}};
    // Both branches add two pairs, which keeps the total at four. A week without commits shows
    // sessions and tool calls in place of commits and inserted lines.
    if (r.git.commits >= 1) {
        out.push_back({formatCount(r.git.commits), L10n::plural(QStringLiteral("shipped.git.commits"), r.git.commits)});
        out.push_back({QStringLiteral("+") + formatCount(r.git.insertions), L("shipped.card.lines")});
    } else {
        out.push_back({QString::number(r.sessions), L("shipped.stat.sessions")});
        out.push_back({formatCount(r.toolCalls), L("shipped.stat.toolCalls")});
    }
    out.push_back({formatCompactCount(r.outputTokens), L("shipped.stat.tokens")});
    return out;
}

std::vector<Badge> badges(const ShippedStory &story)
{
    std::vector<Badge> out;
    if (story.streak >= 2)
        out.push_back({QStringLiteral("flame.fill"), L10n::plural(QStringLiteral("shipped.streak"), story.streak),
                       ThemePalette::amber()});
    if (story.personalBest)
        out.push_back({QStringLiteral("trophy.fill"), L("shipped.record"), ThemePalette::gold()});
    return out;
}

// Builds paragraphs joined by blank lines: the time, one highlight if there is any, the volume,
// and the closing lines.
QString linkedInPost(const ShippedStory &story)
{
    const ShippedReport &r = story.report;
    QStringList blocks;
    if (!hasAgentWork(r))
        blocks << L("shipped.hero.none") + QLatin1Char('.');
    else if (saved(story))
        blocks << L10n::format(L("shipped.post.compare"), {duration(r.agentSeconds), duration(r.wallClockSeconds)});
    else
        blocks << L10n::format(L("shipped.post.total"), {duration(r.agentSeconds)});
    const std::vector<Moment> m = moments(story);
    const std::optional<QString> multiplier = formatParallelism(r);
    // The parallelism sentence stands in only when there is no moment at all, for instance when a
    // concurrency above 1 has no recorded peak time. Without either, the paragraph is left out.
    if (!m.empty())
        blocks << m.front().text;
    else if (multiplier && r.maxConcurrency > 1)
        blocks << L10n::format(L("shipped.post.parallel"), {QVariant::fromValue(r.maxConcurrency), *multiplier});
    if (r.git.commits >= 1)
        blocks << L10n::format(L("shipped.post.volume"),
                               {formatCount(r.prompts), formatCount(r.git.commits), formatCount(r.git.insertions)});
    else
        blocks << L10n::format(L("shipped.post.volume.short"), {formatCount(r.prompts), formatCompactCount(r.outputTokens)});
    blocks << L("shipped.post.local") + QLatin1Char('\n') + L("shipped.post.signature");
    return blocks.join(QStringLiteral("\n\n"));
}

QString xPost(const ShippedStory &story)
{
    const ShippedReport &r = story.report;
    const QString head = hasAgentWork(r) ? L10n::format(L("shipped.post.x.head"), {duration(r.agentSeconds)})
                                         : L("shipped.hero.none") + QLatin1Char('.');
    const std::optional<QString> multiplier = formatParallelism(r);
    // The comparison needs both conditions, since its text includes the multiplier and
    // formatParallelism may return none. Otherwise the prompt count fills the second line.
    const QString second = saved(story) && multiplier
        ? L10n::format(L("shipped.post.x.mine"), {duration(r.wallClockSeconds), *multiplier})
        : L10n::format(L("shipped.post.x.volume"), {formatCount(r.prompts)});
    return head + QLatin1Char('\n') + second + QStringLiteral("\n\n") + L("shipped.post.x.signature");
}

} // namespace kavrit::ShippedStoryText
