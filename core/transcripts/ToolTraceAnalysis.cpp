/*
 * Works over tool calls already read from a transcript to answer what a trace view asks: which
 * side-chain steps belong to which Task call, which files were touched, which calls deserve a
 * warning, where each call stands, and the totals. The functions keep no state between calls and
 * return new values, so they can be called in any order. Path and command checks feed the
 * warnings, while the totals take each call's standing from the one status rule, so that counts
 * and rows agree. File counts and file lists share the same test for a usable target.
 */
#include "core/transcripts/ToolTrace.h"
#include "core/transcripts/TranscriptText.h"

#include <QSet>

#include <algorithm>

namespace kavrit::ToolTrace {
namespace T = TranscriptText;

// Works in two passes, because a step can be tied to its Task only once the parent links are
// known. The first pass collects links, Task calls and side-chain steps; the second climbs from
// each step's line to the nearest Task line above it.
std::vector<AgentRun> claudeAgentRuns(const QStringList &lines)
{
    QHash<QString, QString> parent;
    // Holds only lines outside the side chain, so a Task call made within a side chain counts as a
    // plain step and starts no run of its own.
    QHash<QString, QString> taskLine;        // line uuid -> task id
    QHash<QString, QString> types;
    QHash<QString, QString> descriptions;
    QStringList tasks;
    std::vector<std::pair<QString, QString>> sideSteps;   // line uuid, step id

    for (const QString &line : lines) {
        // These cheap tests come before the parse. A skipped line also loses its parent link, so a
        // chain that passes through it ends there.
        if (!line.startsWith(u'{') || T::utf8Length(line) > T::maxParsedLineBytes)
            continue;
        const auto record = T::parseObject(line);
        if (!record)
            continue;
        const auto uuid = T::string(*record, QLatin1String("uuid"));
        if (!uuid)
            continue;
        // Stored before the message is looked at: a line without a message or tool calls can still
        // be a link between a step and its Task.
        if (const auto p = T::string(*record, QLatin1String("parentUuid")))
            parent.insert(*uuid, *p);
        const bool sidechain = T::boolean(*record, QLatin1String("isSidechain")).value_or(false);
        const auto message = T::object(*record, QLatin1String("message"));
        if (!message)
            continue;
        const auto content = T::objectArray(message->value(QLatin1String("content")));
        if (!content)
            continue;
        for (const QJsonValue &v : *content) {
            const QJsonObject item = v.toObject();
            if (item.value(QLatin1String("type")).toString() != QLatin1String("tool_use"))
                continue;
            const auto id = T::string(item, QLatin1String("id"));
            const auto name = T::string(item, QLatin1String("name"));
            if (!id || !name)
                continue;
            if (sidechain) {
                sideSteps.emplace_back(*uuid, *id);
            } else if (*name == QLatin1String("Task")) {
                taskLine.insert(*uuid, *id);
                tasks.append(*id);
                if (const auto input = T::object(item, QLatin1String("input"))) {
                    if (const auto type = T::string(*input, QLatin1String("subagent_type")))
                        types.insert(*id, *type);
                    if (const auto d = T::string(*input, QLatin1String("description"))) {
                        const QString clipped = clipOneLine(*d, 300);
                        if (!clipped.isEmpty())
                            descriptions.insert(*id, clipped);
                    }
                }
            }
        }
    }
    if (taskLine.isEmpty())
        return {};

    // Line uuid to the Task found above it. An empty answer is stored too, so a chain known to
    // lead to no Task is not climbed again.
    QHash<QString, std::optional<QString>> memo;
    QHash<QString, QStringList> steps;
    for (const auto &[lineID, stepID] : sideSteps) {
        std::optional<QString> answer;
        if (const auto it = memo.constFind(lineID); it != memo.constEnd()) {
            answer = *it;
        } else {
            QStringList path;
            QString current = lineID;
            // The bound ends the climb even if the parent links form a loop.
            for (int examined = 0; examined < 8192; ++examined) {
                if (const auto m = memo.constFind(current); m != memo.constEnd()) {
                    answer = *m;
                    break;
                }
                // Tested before the line joins the path, so the climb stops at the first Task it
                // meets.
                if (const auto t = taskLine.constFind(current); t != taskLine.constEnd()) {
                    answer = *t;
                    break;
                }
                path.append(current);
                const auto p = parent.constFind(current);
                if (p == parent.constEnd())
                    break;
                current = *p;
            }
            // Every line passed on the way shares the answer. If a's parent is b and b's parent is
            // Task line t, climbing from a stores t's task for both a and b, and a later step on b
            // needs one lookup.
            for (const QString &u : path)
                memo.insert(u, answer);
        }
        // A step whose chain reaches no Task is left out of every run.
        if (answer)
            steps[*answer].append(stepID);
    }

    std::vector<AgentRun> runs;
    // Follows the order in which the Task calls were seen, as the hashes have none. A Task without
    // steps still gives a run, with an empty step list.
    for (const QString &id : tasks) {
        AgentRun run;
        run.taskID = id;
        if (types.contains(id))
            run.subagentType = types.value(id);
        if (descriptions.contains(id))
            run.description = descriptions.value(id);
        run.stepIDs = steps.value(id);
        runs.push_back(run);
    }
    return runs;
}

// Shortens a path below the root to its relative form and leaves any other path as it is,
// including the root itself.
QString normalize(const QString &path, const std::optional<QString> &root)
{
    if (!root || root->isEmpty())
        return path;
    QString r = *root;
    while (r.endsWith(u'/'))
        r.chop(1);
    // A root of slashes only ends up empty here, and then absolute paths stay absolute.
    if (r.isEmpty())
        return path;
    // The added slash keeps the match to whole folder names: with root /a/b, /a/b/c.txt becomes
    // c.txt but /a/bc.txt is unchanged.
    if (path.startsWith(r + u'/'))
        return path.mid(r.size() + 1);
    return path;
}

namespace {

bool isFileCategory(ToolCategory c)
{
    return c == ToolCategory::read || c == ToolCategory::edit || c == ToolCategory::write;
}

// A target that ends in an ellipsis counts as cut short: it no longer names one file, and two long
// paths could look the same.
bool usableTarget(const ToolEvent &e)
{
    return e.target && !e.target->isEmpty() && !e.target->endsWith(QChar(0x2026));
}

} // namespace

std::vector<FileTouch> filesTouched(const std::vector<ToolEvent> &events, const std::optional<QString> &root)
{
    struct Record {
        FileTouch touch;
        // Index of the latest event on this file, used to order files when their times don't
        // decide.
        qsizetype last = 0;
    };
    QHash<QString, qsizetype> byKey;
    std::vector<Record> records;
    for (qsizetype i = 0; i < static_cast<qsizetype>(events.size()); ++i) {
        const ToolEvent &e = events[static_cast<size_t>(i)];
        if (!isFileCategory(e.category) || !usableTarget(e))
            continue;
        const QString key = normalize(*e.target, root);
        auto it = byKey.constFind(key);
        if (it == byKey.constEnd()) {
            // The record's position is taken before the push, so it equals the index the new
            // record gets. Positions stay valid when the vector grows, where pointers would not.
            it = byKey.insert(key, static_cast<qsizetype>(records.size()));
            records.push_back({FileTouch{key, 0, std::nullopt, std::nullopt}, i});
        }
        Record &r = records[static_cast<size_t>(*it)];
        // A file that was only read stays listed with zero edits, which is what wasModified relies
        // on.
        if (e.category != ToolCategory::read)
            r.touch.edits += 1;
        if (e.timestamp) {
            // Times are compared rather than taken from the event order, so events out of time
            // order still give the right span.
            if (!r.touch.firstAt || *e.timestamp < *r.touch.firstAt)
                r.touch.firstAt = e.timestamp;
            if (!r.touch.lastAt || *e.timestamp >= *r.touch.lastAt)
                r.touch.lastAt = e.timestamp;
        }
        r.last = i;
    }
    // Latest first, files without any time at the end. Each event belongs to one record, so the
    // last indexes differ and no two records tie.
    std::sort(records.begin(), records.end(), [](const Record &a, const Record &b) {
        if (a.touch.lastAt.has_value() != b.touch.lastAt.has_value())
            return a.touch.lastAt.has_value();
        if (a.touch.lastAt && *a.touch.lastAt != *b.touch.lastAt)
            return *a.touch.lastAt > *b.touch.lastAt;
        return a.last > b.last;
    });
    std::vector<FileTouch> out;
    out.reserve(records.size());
    for (const Record &r : records)
        out.push_back(r.touch);
    return out;
}

// The order of the tests matters, since the first one that applies decides. Matching ignores case.
bool isSensitivePath(const QString &path)
{
    const QString lower = path.toLower();
    if (lower.contains(QLatin1String(".github/workflows/")))
        return true;
    const QStringList pieces = lower.split(u'/', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return false;
    const QString name = pieces.last();
    // Comes before the folder test, so .ssh/id_rsa.pub is not flagged while .ssh/id_rsa is.
    if (name.endsWith(QLatin1String(".pub")))
        return false;
    // Looks at folders only; the last piece is the file name, which has its own tests below.
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QString &p = pieces.at(i);
        if (p == QLatin1String(".ssh") || p == QLatin1String("credentials") || p == QLatin1String("secrets"))
            return true;
    }
    if (name.startsWith(QLatin1String(".env"))) {
        // Template endings are exempt: .env.example gives false, .env.local gives true. Within a
        // secrets folder both have already returned true above.
        for (const char *s : {".example", ".sample", ".template", ".dist", ".defaults"})
            if (name.endsWith(QLatin1String(s)))
                return false;
        return true;
    }
    if (name.startsWith(QLatin1String("secrets")) || name.contains(QLatin1String("credentials")))
        return true;
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0) {
        const QString ext = name.mid(dot + 1);
        for (const char *s : {"pem", "key", "p12", "pfx", "jks", "keystore"})
            if (ext == QLatin1String(s))
                return true;
    }
    for (const char *s : {"id_rsa", "id_dsa", "id_ecdsa", "id_ed25519"})
        if (name.startsWith(QLatin1String(s)))
            return true;
    return false;
}

// Compares lower-cased text without parsing the shell, so a phrase counts wherever it stands in
// the command.
bool isDestructiveCommand(const QString &command)
{
    const QString lower = command.toLower();
    for (const char *s : {"rm -rf", "rm -fr", "git push --force", "git push -f", "git reset --hard", "drop table",
                          "drop database"})
        if (lower.contains(QLatin1String(s)))
            return true;
    if (!lower.contains(QLatin1String("curl ")) && !lower.contains(QLatin1String("wget ")))
        return false;
    const auto skipSpaces = [&](qsizetype i) {
        while (i < lower.size() && lower.at(i) == u' ')
            ++i;
        return i;
    };
    // Tries each bar in turn, so a shell at the end of a longer pipeline is found as well. In
    // "curl u | sudo bash -s" the scan skips the space, then sudo, and finds bash followed by a
    // space.
    for (qsizetype bar = lower.indexOf(u'|'); bar >= 0; bar = lower.indexOf(u'|', bar + 1)) {
        qsizetype i = skipSpaces(bar + 1);
        if (QStringView(lower).mid(i).startsWith(QLatin1String("sudo ")))
            i = skipSpaces(i + 5);
        for (const char *shell : {"sh", "bash", "zsh"}) {
            const QLatin1StringView s(shell);
            if (QStringView(lower).mid(i).startsWith(s)) {
                const qsizetype end = i + s.size();
                // The name must end here, or "| shasum" would match as sh.
                if (end == lower.size() || lower.at(end) == u' ' || lower.at(end) == u'-')
                    return true;
            }
        }
    }
    return false;
}

// Keeps the event order and ignores the outcome, so a denied or failed call is listed too. Reads
// of sensitive files are not.
std::vector<ToolEvent> sensitiveTouches(const std::vector<ToolEvent> &events)
{
    std::vector<ToolEvent> out;
    for (const ToolEvent &e : events) {
        if (!e.target)
            continue;
        const bool fileWarning =
            (e.category == ToolCategory::edit || e.category == ToolCategory::write) && isSensitivePath(*e.target);
        const bool commandWarning = e.category == ToolCategory::execute && isDestructiveCommand(*e.target);
        if (fileWarning || commandWarning)
            out.push_back(e);
    }
    return out;
}

ToolStatus status(const ToolEvent *event, bool live, bool waiting)
{
    // A halt outranks everything else, even a pending question or a recorded result.
    if (event) {
        switch (event->halt) {
        case ToolHalt::denied: return ToolStatus::denied;
        case ToolHalt::refused: return ToolStatus::refused;
        case ToolHalt::stopped: return ToolStatus::stopped;
        case ToolHalt::none: break;
        }
    }
    // Tests whether a result exists, not whether it was a success: a failed call is settled too.
    const bool settled = event && event->succeeded;
    if (waiting && !settled)
        return ToolStatus::waiting;
    // Also covers a null event: while the turn is live, a call with no record is running, not
    // unknown.
    if (live && !settled)
        return ToolStatus::running;
    if (event && event->isRunning())
        return ToolStatus::stopped;
    if (!event)
        return ToolStatus::unknown;
    if (event->failed())
        return ToolStatus::failed;
    return ToolStatus::completed;
}

TraceSummary summarize(const std::vector<ToolEvent> &events, int topCount, const QSet<QString> &awaiting, bool live)
{
    TraceSummary s;
    QHash<QString, int> names;
    QSet<QString> files;
    for (const ToolEvent &e : events) {
        ++s.total;
        s.countsByCategory[e.category] += 1;
        names[e.name] += 1;
        switch (status(&e, live, awaiting.contains(e.id))) {
        case ToolStatus::denied: ++s.denied; break;
        case ToolStatus::refused: ++s.refused; break;
        case ToolStatus::waiting: ++s.waiting; break;
        case ToolStatus::stopped: ++s.stopped; break;
        case ToolStatus::running: ++s.running; break;
        case ToolStatus::failed: ++s.failures; break;
        // Completed calls have no counter of their own; they are what remains of the total after
        // the other six. Unknown can't occur here, as the event passed is never null.
        case ToolStatus::unknown:
        case ToolStatus::completed: break;
        }
        if (e.isSidechain)
            ++s.sidechainEvents;
        if (e.category == ToolCategory::task)
            ++s.subagents;
        // Targets are counted as written, since no root is given here to shorten them.
        if (isFileCategory(e.category) && usableTarget(e))
            files.insert(*e.target);
    }
    s.distinctFiles = static_cast<int>(files.size());
    for (auto it = names.constBegin(); it != names.constEnd(); ++it)
        s.topTools.push_back({it.key(), it.value()});
    // The hash has no fixed order, so equal counts are ordered by name to give the same list each
    // time.
    std::sort(s.topTools.begin(), s.topTools.end(), [](const ToolFrequency &a, const ToolFrequency &b) {
        if (a.count != b.count)
            return a.count > b.count;
        return a.name < b.name;
    });
    // Cuts the list but never pads it with empty entries; a negative topCount gives an empty list.
    s.topTools.resize(std::min<size_t>(s.topTools.size(), static_cast<size_t>(std::max(topCount, 0))));
    return s;
}

std::vector<ToolEvent> recent(const std::vector<ToolEvent> &events, int limit)
{
    // Must come before the cast below, where a negative limit would turn into a huge size.
    if (limit < 1)
        return {};
    // With 10 events and a limit of 3 this yields the last three, oldest first; a limit above the
    // size yields them all.
    const size_t n = std::min(events.size(), static_cast<size_t>(limit));
    return std::vector<ToolEvent>(events.end() - static_cast<std::ptrdiff_t>(n), events.end());
}

} // namespace kavrit::ToolTrace
