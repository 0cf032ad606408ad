/*
 * Names and groups the phases of runs and blocks, keeps a block's transcript and attempt times,
 * and turns a run into JSON and back. On the way out, the run's `toJson` nests the plan, the
 * artifacts and the blocks, and a block in turn nests its phase, assignments and attempts. On the
 * way in, `revozevRunStateFromJson` hands these parts to private readers that pass along `error`
 * and a path, `where`, saying which element is being read. The first part that cannot be read ends
 * the read with no run at all, never a half-filled one. The phase and kind names serve both
 * directions, so they are part of the stored format.
 */
#include "core/orchestrator/RevozevRunState.h"

#include "core/base/WorkspaceJson.h"
#include "core/orchestrator/RevozevJson.h"

#include <QJsonArray>
#include <QJsonValue>

namespace kavrit {

namespace RevozevRunPhases {

// `fromRaw` searches this list, so a phase added to the enum but not here would be written by
// `toRaw` and then refused when read. The array is a function-local static, which keeps the
// returned reference valid.
const std::array<RevozevRunPhase, 9> &all()
{
    static const std::array<RevozevRunPhase, 9> phases{
        RevozevRunPhase::planning, RevozevRunPhase::planGate, RevozevRunPhase::running,
        RevozevRunPhase::finalGate, RevozevRunPhase::merging, RevozevRunPhase::done,
        RevozevRunPhase::failed,   RevozevRunPhase::cancelled, RevozevRunPhase::interrupted};
    return phases;
}

// These strings are stored in the run's JSON: renaming one makes runs saved under the old name
// unreadable. The switch has no default, so a compiler that checks enum switches can point out a
// phase that was added without a name.
QString toRaw(RevozevRunPhase phase)
{
    switch (phase) {
    case RevozevRunPhase::planning: return QStringLiteral("planning");
    case RevozevRunPhase::planGate: return QStringLiteral("planGate");
    case RevozevRunPhase::running: return QStringLiteral("running");
    case RevozevRunPhase::finalGate: return QStringLiteral("finalGate");
    case RevozevRunPhase::merging: return QStringLiteral("merging");
    case RevozevRunPhase::done: return QStringLiteral("done");
    case RevozevRunPhase::failed: return QStringLiteral("failed");
    case RevozevRunPhase::cancelled: return QStringLiteral("cancelled");
    case RevozevRunPhase::interrupted: return QStringLiteral("interrupted");
    }
    // Reached only by a value outside the enum, which gets a null string.
    return {};
}

// Compares against what `toRaw` gives instead of keeping a second table, so the two directions
// cannot drift apart. "planGate" is found, while "plangate" gives nullopt.
std::optional<RevozevRunPhase> fromRaw(const QString &raw)
{
    for (RevozevRunPhase phase : all()) {
        if (toRaw(phase) == raw)
            return phase;
    }
    return std::nullopt;
}

// A phase not listed counts as closed, so a new one has to be added here if its run is still
// going. An interrupted run is not open, which is why `asksBeforeClose` names that phase
// separately.
bool isOpen(RevozevRunPhase phase)
{
    switch (phase) {
    case RevozevRunPhase::planning:
    case RevozevRunPhase::planGate:
    case RevozevRunPhase::running:
    case RevozevRunPhase::finalGate:
    case RevozevRunPhase::merging:
        return true;
    default:
        return false;
    }
}

bool asksBeforeClose(RevozevRunPhase phase)
{
    return isOpen(phase) || phase == RevozevRunPhase::interrupted;
}

// Narrower than `isOpen` at both ends: planning and the plan gate are left out, and so is merging.
// An interrupted run is not open but does qualify.
bool retriesBlocks(RevozevRunPhase phase)
{
    return phase == RevozevRunPhase::running || phase == RevozevRunPhase::finalGate
        || phase == RevozevRunPhase::interrupted;
}

// Not the opposite of `retriesBlocks`: an interrupted run satisfies both, while a run that is
// planning, merging or done satisfies neither.
bool isNotBuilding(RevozevRunPhase phase)
{
    return phase == RevozevRunPhase::planGate || phase == RevozevRunPhase::cancelled
        || phase == RevozevRunPhase::failed || phase == RevozevRunPhase::interrupted;
}

} // namespace RevozevRunPhases

using Kind = RevozevBlockPhase::Kind;

namespace {

// `readPhase` recognises a stored phase by trying these kinds, so one missing here could be
// written but not read back. Size and entries must grow together: a spare slot would be filled
// with the enum's first value, `pending`, which `readPhase` would then count twice and refuse.
constexpr std::array<Kind, 11> allKinds{Kind::pending, Kind::ready,         Kind::working, Kind::verifying,
                                        Kind::fixing,  Kind::reviewing,     Kind::awaitingMerge,
                                        Kind::merging, Kind::done,          Kind::failed,  Kind::skipped};

// The name is both what `name()` returns and the JSON key that holds the phase's payload, so a
// changed name breaks the reading of stored blocks.
QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::pending: return QStringLiteral("pending");
    case Kind::ready: return QStringLiteral("ready");
    case Kind::working: return QStringLiteral("working");
    case Kind::verifying: return QStringLiteral("verifying");
    case Kind::fixing: return QStringLiteral("fixing");
    case Kind::reviewing: return QStringLiteral("reviewing");
    case Kind::awaitingMerge: return QStringLiteral("awaitingMerge");
    case Kind::merging: return QStringLiteral("merging");
    case Kind::done: return QStringLiteral("done");
    case Kind::failed: return QStringLiteral("failed");
    case Kind::skipped: return QStringLiteral("skipped");
    }
    return {};
}

} // namespace

// Compares a payload field only where the kind uses it. `fixing(1)` and `fixing(2)` differ, but
// two `done` phases are equal even if one still carries text. The JSON drops such leftovers too,
// so a phase still equals itself after being written and read.
bool RevozevBlockPhase::operator==(const RevozevBlockPhase &other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::fixing: return attempt == other.attempt;
    case Kind::failed:
    case Kind::skipped: return text == other.text;
    default: return true;
    }
}

// Not being in flight does not mean being over: pending, ready, awaitingMerge and merging are
// neither in flight nor terminal.
bool RevozevBlockPhase::isInFlight() const
{
    return kind == Kind::working || kind == Kind::verifying || kind == Kind::fixing || kind == Kind::reviewing;
}

bool RevozevBlockPhase::isTerminal() const
{
    return kind == Kind::done || kind == Kind::failed || kind == Kind::skipped;
}

bool RevozevBlockPhase::isFailure() const
{
    return kind == Kind::failed || kind == Kind::skipped;
}

// The values do not rise steadily with the work: a block that goes from verifying (0.62) to fixing
// (0.55) steps back until it is checked again. Failed and skipped blocks give 1.0 just as done
// ones do, so 1.0 means that the block has ended, not that it succeeded.
double RevozevBlockPhase::completion() const
{
    switch (kind) {
    case Kind::pending: return 0.0;
    case Kind::ready: return 0.04;
    case Kind::working: return 0.35;
    case Kind::verifying: return 0.62;
    case Kind::fixing: return 0.55;
    case Kind::reviewing: return 0.82;
    case Kind::awaitingMerge: return 0.92;
    case Kind::merging: return 0.97;
    case Kind::done:
    case Kind::failed:
    case Kind::skipped: return 1.0;
    }
    return 0.0;
}

// Verifying and fixing share step 1, so a block going back and forth between checks and fixes
// stays in place on the track. Pending, ready, failed and skipped blocks fall to the default, -1.
int RevozevBlockPhase::pipelineStep() const
{
    switch (kind) {
    case Kind::working: return 0;
    case Kind::verifying:
    case Kind::fixing: return 1;
    case Kind::reviewing: return 2;
    case Kind::awaitingMerge:
    case Kind::merging: return 3;
    case Kind::done: return 4;
    default: return -1;
    }
}

QString RevozevBlockPhase::name() const
{
    return kindName(kind);
}

void RevozevBlockState::record(const QString &line)
{
    transcript.append(line);
    // Cuts the whole excess, not just one line. At 200 lines an append makes 201 and removes one,
    // but the JSON reader does not trim, so a stored transcript of 250 lines keeps its length
    // until the next append makes 251 and the first 51 go.
    if (transcript.size() > transcriptLimit)
        transcript.remove(0, transcript.size() - transcriptLimit);
}

void RevozevBlockState::recordGrown(const QString &line)
{
    // The emptiness test has to come first, as `last()` needs an element. After "Read" the line
    // "Reading files" replaces it, and an identical line replaces itself without adding a
    // duplicate. A shorter or different line is recorded as a new one. An empty last line is a
    // prefix of any text, so the next line takes its place.
    if (!transcript.isEmpty() && line.startsWith(transcript.last()))
        transcript.last() = line;
    else
        record(line);
}

void RevozevBlockState::closeAttempt()
{
    // An attempt whose end equals its start is kept, with a length of zero. One lacking either
    // time, or with an end before its start, is dropped without notice.
    if (startedAt && endedAt && *endedAt >= *startedAt)
        attempts.append({*startedAt, *endedAt});
    // The times are cleared even when nothing was kept, and only after they were copied into the
    // list. A second call then finds no start and adds nothing. The block's phase, cost and other
    // fields are not touched.
    startedAt.reset();
    endedAt.reset();
}

// Leaves `id` null and the run in the planning phase, without plan or blocks. A caller that needs
// the run to be told from others has to set the id itself; as long as it is null, `toJson` leaves
// it out.
RevozevRunState::RevozevRunState(const QString &request, const QString &baseBranch, const QDateTime &startedAt)
    : request(request), baseBranch(baseBranch), startedAt(startedAt)
{
}

// JSON

namespace {

// Shared by the writer and the reader of a block, so the two use the same key.
const QString kAssignment = QStringLiteral("assignment");

// An unset value leaves its key out, while a set but empty text is written, which keeps "no note"
// and "an empty note" apart in the JSON. The overloads below follow the same rule for their types.
void putOptional(QJsonObject &object, const QString &key, const std::optional<QString> &value)
{
    if (value)
        object.insert(key, *value);
}

// Tests whether there is a value, not whether it is true: a `reviewRejected` of false is written,
// so a review that did not reject stays distinct from one with no answer recorded.
void putOptional(QJsonObject &object, const QString &key, const std::optional<bool> &value)
{
    if (value)
        object.insert(key, *value);
}

void putOptional(QJsonObject &object, const QString &key, const std::optional<QDateTime> &value)
{
    if (value)
        object.insert(key, WorkspaceJson::dateToJson(*value));
}

void putOptional(QJsonObject &object, const QString &key, const std::optional<WorkerAssignment> &value)
{
    if (value)
        object.insert(key, toJson(*value));
}

// An absent key succeeds and leaves `out` empty, whatever it held before. A value that is present
// but unusable is an error, so a damaged assignment is not mistaken for a block without one.
bool readAssignment(const QJsonObject &object, const QString &key, std::optional<WorkerAssignment> &out,
                    QString *error, const QString &where)
{
    out.reset();
    const QJsonValue value = object.value(key);
    if (WorkspaceJson::isAbsent(value))
        return true;
    if (value.isObject())
        out = workerAssignmentFromJson(value.toObject());
    // `out` is still empty here both when the value was no object and when the object could not be
    // read as an assignment, so one message covers the two cases.
    return out ? true
               : RevozevJson::fail(error, where, QStringLiteral("key \"%1\" is not a worker assignment").arg(key));
}

// Expects an object in which exactly one key is a kind's name, with the payload as its value, such
// as {"fixing": {"attempt": 2}}. Keys that are no kind's name are not counted, so they do no harm.
std::optional<RevozevBlockPhase> readPhase(const QJsonObject &object, QString *error, const QString &where)
{
    std::optional<Kind> found;
    int named = 0;
    for (Kind kind : allKinds) {
        if (object.contains(kindName(kind))) {
            found = kind;
            ++named;
        }
    }
    // None found means an unknown or missing phase, and two or more would leave it open which one
    // holds. Both are refused rather than settled by the order of `allKinds`.
    if (named != 1) {
        RevozevJson::fail(error, where, QStringLiteral("Invalid number of keys found, expected one."));
        return std::nullopt;
    }
    const QString name = kindName(*found);
    const QJsonValue value = object.value(name);
    // The value must be an object even for kinds without a payload: {"working": {}} is read,
    // {"working": true} is refused.
    if (!value.isObject()) {
        RevozevJson::fail(error, where, QStringLiteral("key \"%1\" is not an object").arg(name));
        return std::nullopt;
    }
    const QJsonObject payload = value.toObject();
    // Extends the path for messages: "blocks[2].phase" becomes "blocks[2].phase.fixing". With an
    // empty `where` the name stands alone, without a leading dot.
    const QString inner = where.isEmpty() ? name : where + u'.' + name;
    switch (*found) {
    case Kind::fixing: {
        const QJsonValue attempt = payload.value(QStringLiteral("attempt"));
        const auto number = RevozevJson::integer(attempt);
        // A fixing phase without a usable number is refused instead of being given attempt 0.
        if (!number) {
            RevozevJson::fail(error, inner, QStringLiteral("key \"attempt\" is missing or not an integer"));
            return std::nullopt;
        }
        return RevozevBlockPhase::fixing(*number);
    }
    case Kind::failed: {
        QString message;
        // The key must stay the same as the one `toJson` writes for a failed phase.
        if (!RevozevJson::requireText(payload, QStringLiteral("_0"), message, error, inner))
            return std::nullopt;
        return RevozevBlockPhase::failed(message);
    }
    case Kind::skipped: {
        QString blockedBy;
        if (!RevozevJson::requireText(payload, QStringLiteral("blockedBy"), blockedBy, error, inner))
            return std::nullopt;
        return RevozevBlockPhase::skipped(blockedBy);
    }
    // The remaining kinds carry nothing, so whatever their object contains is ignored.
    default:
        return RevozevBlockPhase::of(*found);
    }
}

// The three texts are required together. They are read into a local value, so a missing one gives
// nullopt and the caller gets no partly filled artifacts.
std::optional<RevozevPlanningArtifacts> readArtifacts(const QJsonObject &object, QString *error, const QString &where)
{
    RevozevPlanningArtifacts artifacts;
    if (!RevozevJson::requireText(object, QStringLiteral("recon"), artifacts.recon, error, where)
        || !RevozevJson::requireText(object, QStringLiteral("decisions"), artifacts.decisions, error, where)
        || !RevozevJson::requireText(object, QStringLiteral("planProse"), artifacts.planProse, error, where))
        return std::nullopt;
    return artifacts;
}

// Appends to `out` without clearing it, so the caller has to pass an empty list, as
// `readBlockState` does with its new state. A missing key succeeds and adds nothing, which matches
// `toJson` leaving the key out for a block without earlier attempts.
bool readAttempts(const QJsonObject &object, QList<RevozevAttempt> &out, QString *error, const QString &where)
{
    const QString key = QStringLiteral("attempts");
    const QJsonValue value = object.value(key);
    if (WorkspaceJson::isAbsent(value))
        return true;
    if (!value.isArray())
        return RevozevJson::fail(error, where, QStringLiteral("key \"attempts\" is not an array"));
    const QJsonArray array = value.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        // Gives messages the exact element, for instance "blocks[1].attempts[0]".
        const QString inner = (where.isEmpty() ? key : where + u'.' + key) + QStringLiteral("[%1]").arg(i);
        if (!array.at(i).isObject())
            return RevozevJson::fail(error, inner, QStringLiteral("not an object"));
        RevozevAttempt attempt;
        const QJsonObject item = array.at(i).toObject();
        if (!RevozevJson::requireDate(item, QStringLiteral("startedAt"), attempt.startedAt, error, inner)
            || !RevozevJson::requireDate(item, QStringLiteral("endedAt"), attempt.endedAt, error, inner))
            return false;
        // Added only once both dates were read. If a later element fails, the earlier ones remain
        // in `out`, which does not matter to `readBlockState` because it then discards the whole
        // state.
        out.append(attempt);
    }
    return true;
}

using Hold = RevozevBlockState::Hold;

// `none` has no name because it is not stored: the writer leaves the key out, and the reader takes
// its absence as `none`.
QString holdName(Hold hold)
{
    switch (hold) {
    case Hold::none: return {};
    case Hold::waiting: return QStringLiteral("waiting");
    case Hold::dropped: return QStringLiteral("dropped");
    }
    return {};
}

bool readHold(const QJsonObject &object, Hold &out, QString *error, const QString &where)
{
    std::optional<QString> name;
    if (!RevozevJson::optionalText(object, QStringLiteral("hold"), name, error, where))
        return false;
    out = Hold::none;
    if (!name)
        return true;
    // Only the two stored holds are tried, so the text "none" is refused like any unknown word. An
    // unknown hold must not quietly become `none`, since the block would then no longer be waiting
    // or dropped.
    for (const Hold hold : {Hold::waiting, Hold::dropped})
        if (*name == holdName(hold)) {
            out = hold;
            return true;
        }
    return RevozevJson::fail(error, where, QStringLiteral("key \"hold\" holds unknown value \"%1\"").arg(*name));
}

// Reads one block, with `where` as its path in the run, or empty when the block is read on its
// own. Only `block` and `phase` have to be there. `block` is read first, so when both are bad the
// message is about `block`.
std::optional<RevozevBlockState> readBlockState(const QJsonObject &object, QString *error, const QString &where)
{
    using namespace RevozevJson;
    QJsonObject blockObject;
    QJsonObject phaseObject;
    if (!requireObject(object, QStringLiteral("block"), blockObject, error, where))
        return std::nullopt;
    // The plan block's reader is given no path, so its message is caught here and passed on with
    // the path of the enclosing block in front.
    QString blockError;
    auto block = revozevBlockFromJson(blockObject, &blockError);
    if (!block) {
        fail(error, where.isEmpty() ? QStringLiteral("block") : where + QStringLiteral(".block"), blockError);
        return std::nullopt;
    }
    if (!requireObject(object, QStringLiteral("phase"), phaseObject, error, where))
        return std::nullopt;
    auto phase = readPhase(phaseObject, error, where.isEmpty() ? QStringLiteral("phase") : where + QStringLiteral(".phase"));
    if (!phase)
        return std::nullopt;
    // Moves the plan block into the state, so `block` must not be used after this line.
    RevozevBlockState state(std::move(*block));
    state.phase = *phase;
    // The chain stops at the first reader that returns false, so `error` describes the first bad
    // key in this order. A new stored field needs its reader here and its writer in the block's
    // `toJson`, under the same key.
    if (!readAssignment(object, kAssignment, state.assignment, error, where)
        || !readAssignment(object, QStringLiteral("reviewer"), state.reviewer, error, where)
        || !optionalDouble(object, QStringLiteral("costUSD"), state.costUSD, error, where)
        || !optionalInteger(object, QStringLiteral("tokens"), state.tokens, error, where)
        || !optionalText(object, QStringLiteral("lastAction"), state.lastAction, error, where)
        || !optionalStrings(object, QStringLiteral("declined"), state.declined, error, where)
        || !optionalStrings(object, QStringLiteral("unaskedAsked"), state.unaskedAsked, error, where)
        || !optionalInteger(object, QStringLiteral("declinesRetried"), state.declinesRetried, error, where)
        || !optionalStrings(object, QStringLiteral("touchedFiles"), state.touchedFiles, error, where)
        || !optionalDate(object, QStringLiteral("startedAt"), state.startedAt, error, where)
        || !optionalDate(object, QStringLiteral("endedAt"), state.endedAt, error, where)
        || !optionalStrings(object, QStringLiteral("transcript"), state.transcript, error, where)
        || !optionalText(object, QStringLiteral("sessionID"), state.sessionID, error, where)
        || !optionalInteger(object, QStringLiteral("fixCount"), state.fixCount, error, where)
        || !optionalBool(object, QStringLiteral("reviewDelivered"), state.reviewDelivered, error, where)
        || !optionalBool(object, QStringLiteral("reviewRejected"), state.reviewRejected, error, where)
        || !optionalText(object, QStringLiteral("reviewNote"), state.reviewNote, error, where)
        || !optionalBool(object, QStringLiteral("commandsLeftOut"), state.commandsLeftOut, error, where)
        || !optionalBool(object, QStringLiteral("gatesLeftOut"), state.gatesLeftOut, error, where)
        || !optionalBool(object, QStringLiteral("escalated"), state.escalated, error, where)
        || !optionalBool(object, QStringLiteral("retried"), state.retried, error, where)
        || !readAttempts(object, state.attempts, error, where) || !readHold(object, state.hold, error, where))
        return std::nullopt;
    return state;
}

} // namespace

// Writes one key, the kind's name, with its payload below it: {"failed": {"_0": "tests failed"}}
// or {"done": {}}. The empty object is needed, because `readPhase` refuses a value that is not an
// object.
QJsonObject toJson(const RevozevBlockPhase &phase)
{
    QJsonObject payload;
    switch (phase.kind) {
    case Kind::fixing: payload.insert(QStringLiteral("attempt"), phase.attempt); break;
    case Kind::failed: payload.insert(QStringLiteral("_0"), phase.text); break;
    case Kind::skipped: payload.insert(QStringLiteral("blockedBy"), phase.text); break;
    default: break;
    }
    return QJsonObject{{phase.name(), payload}};
}

QJsonObject toJson(const RevozevPlanningArtifacts &artifacts)
{
    return QJsonObject{{QStringLiteral("recon"), artifacts.recon},
                       {QStringLiteral("decisions"), artifacts.decisions},
                       {QStringLiteral("planProse"), artifacts.planProse}};
}

// Fields are written in three ways: some always, the optional ones when set, and some lists, flags
// and the hold only when they differ from their default. The reader therefore has to accept a
// missing key for the last two groups.
QJsonObject toJson(const RevozevBlockState &state)
{
    QJsonObject object{{QStringLiteral("block"), toJson(state.block)}, {QStringLiteral("phase"), toJson(state.phase)}};
    putOptional(object, kAssignment, state.assignment);
    putOptional(object, QStringLiteral("reviewer"), state.reviewer);
    object.insert(QStringLiteral("costUSD"), state.costUSD);
    object.insert(QStringLiteral("tokens"), state.tokens);
    object.insert(QStringLiteral("lastAction"), state.lastAction);
    if (!state.declined.isEmpty())
        object.insert(QStringLiteral("declined"), RevozevJson::strings(state.declined));
    if (!state.unaskedAsked.isEmpty())
        object.insert(QStringLiteral("unaskedAsked"), RevozevJson::strings(state.unaskedAsked));
    if (state.declinesRetried > 0)
        object.insert(QStringLiteral("declinesRetried"), state.declinesRetried);
    object.insert(QStringLiteral("touchedFiles"), RevozevJson::strings(state.touchedFiles));
    putOptional(object, QStringLiteral("startedAt"), state.startedAt);
    putOptional(object, QStringLiteral("endedAt"), state.endedAt);
    object.insert(QStringLiteral("transcript"), RevozevJson::strings(state.transcript));
    putOptional(object, QStringLiteral("sessionID"), state.sessionID);
    object.insert(QStringLiteral("fixCount"), state.fixCount);
    putOptional(object, QStringLiteral("reviewDelivered"), state.reviewDelivered);
    putOptional(object, QStringLiteral("reviewRejected"), state.reviewRejected);
    putOptional(object, QStringLiteral("reviewNote"), state.reviewNote);
    if (state.commandsLeftOut)
        object.insert(QStringLiteral("commandsLeftOut"), true);
    if (state.gatesLeftOut)
        object.insert(QStringLiteral("gatesLeftOut"), true);
    object.insert(QStringLiteral("escalated"), state.escalated);
    if (state.retried)
        object.insert(QStringLiteral("retried"), true);
    if (state.hold != Hold::none)
        object.insert(QStringLiteral("hold"), holdName(state.hold));
    // Stored oldest first, as in the list. The attempt under way is not among them: its times are
    // the block's own `startedAt` and `endedAt`.
    if (!state.attempts.isEmpty()) {
        QJsonArray attempts;
        for (const RevozevAttempt &attempt : state.attempts)
            attempts.append(QJsonObject{{QStringLiteral("startedAt"), WorkspaceJson::dateToJson(attempt.startedAt)},
                                        {QStringLiteral("endedAt"), WorkspaceJson::dateToJson(attempt.endedAt)}});
        object.insert(QStringLiteral("attempts"), attempts);
    }
    return object;
}

QJsonObject toJson(const RevozevRunState &run)
{
    QJsonObject object{{QStringLiteral("phase"), RevozevRunPhases::toRaw(run.phase)},
                       {QStringLiteral("request"), run.request}};
    // A null id is left out rather than written as zeros, because the reader refuses a null UUID
    // but accepts a missing key.
    if (!run.id.isNull())
        object.insert(QStringLiteral("id"), run.id.toString(QUuid::WithoutBraces).toUpper());
    if (run.plan)
        object.insert(QStringLiteral("plan"), toJson(*run.plan));
    // The array keeps the order of the list, which is the plan's order and is stored nowhere else
    // for the block states. It is written even when empty, since the reader requires it.
    QJsonArray blocks;
    for (const RevozevBlockState &state : run.blocks)
        blocks.append(toJson(state));
    object.insert(QStringLiteral("blocks"), blocks);
    object.insert(QStringLiteral("integrationBranch"), run.integrationBranch);
    object.insert(QStringLiteral("baseBranch"), run.baseBranch);
    object.insert(QStringLiteral("startedAt"), WorkspaceJson::dateToJson(run.startedAt));
    putOptional(object, QStringLiteral("endedAt"), run.endedAt);
    if (run.artifacts)
        object.insert(QStringLiteral("artifacts"), toJson(*run.artifacts));
    putOptional(object, QStringLiteral("plannerSessionID"), run.plannerSessionID);
    putOptional(object, QStringLiteral("plannerAssignment"), run.plannerAssignment);
    // A `QSet` has no fixed order, and it can change from one start of the program to the next.
    // Sorting makes the same set of ids give the same JSON.
    QStringList replanned(run.replannedBlocks.cbegin(), run.replannedBlocks.cend());
    replanned.sort();
    object.insert(QStringLiteral("replannedBlocks"), RevozevJson::strings(replanned));
    object.insert(QStringLiteral("pauseAfterFlight"), run.pauseAfterFlight);
    if (run.trustDeclined)
        object.insert(QStringLiteral("trustDeclined"), true);
    putOptional(object, QStringLiteral("critiqueNote"), run.critiqueNote);
    putOptional(object, QStringLiteral("judgeNote"), run.judgeNote);
    if (!run.unaskedAllowed.isEmpty())
        object.insert(QStringLiteral("unaskedAllowed"), RevozevJson::strings(run.unaskedAllowed));
    return object;
}

// Reads a phase on its own: the empty path makes messages start at the phase itself instead of at
// a block of some run.
std::optional<RevozevBlockPhase> revozevBlockPhaseFromJson(const QJsonObject &object, QString *error)
{
    return readPhase(object, error, QString());
}

std::optional<RevozevPlanningArtifacts> revozevPlanningArtifactsFromJson(const QJsonObject &object, QString *error)
{
    return readArtifacts(object, error, QString());
}

std::optional<RevozevBlockState> revozevBlockStateFromJson(const QJsonObject &object, QString *error)
{
    return readBlockState(object, error, QString());
}

// Rebuilds a run, or returns nullopt with the first problem in `error`. The phase is checked
// first, then the id, the plain fields, the blocks, the plan, the artifacts and the replanned ids.
std::optional<RevozevRunState> revozevRunStateFromJson(const QJsonObject &object, QString *error)
{
    using namespace RevozevJson;
    RevozevRunState run;
    QString phase;
    if (!requireText(object, QStringLiteral("phase"), phase, error, QString()))
        return std::nullopt;
    const auto parsedPhase = RevozevRunPhases::fromRaw(phase);
    // An unknown phase refuses the whole run instead of falling back to `planning`, the default,
    // which would misstate where the run stands.
    if (!parsedPhase) {
        fail(error, QString(), QStringLiteral("key \"phase\" holds unknown value \"%1\"").arg(phase));
        return std::nullopt;
    }
    run.phase = *parsedPhase;
    std::optional<QString> id;
    if (!optionalText(object, QStringLiteral("id"), id, error, QString()))
        return std::nullopt;
    if (id) {
        run.id = QUuid::fromString(*id);
        // `QUuid::fromString` returns a null id for text it cannot parse, so this test catches
        // malformed ids and the all-zero one alike. A missing key never gets here and leaves the
        // id null.
        if (run.id.isNull()) {
            fail(error, QString(), QStringLiteral("key \"id\" is not a UUID"));
            return std::nullopt;
        }
    }
    QJsonArray blocks;
    // `blocks` is only checked and fetched as an array here; its elements are read below, so a bad
    // plain field is reported before a bad block.
    if (!requireText(object, QStringLiteral("request"), run.request, error, QString())
        || !requireArray(object, QStringLiteral("blocks"), blocks, error, QString())
        || !requireText(object, QStringLiteral("integrationBranch"), run.integrationBranch, error, QString())
        || !requireText(object, QStringLiteral("baseBranch"), run.baseBranch, error, QString())
        || !requireDate(object, QStringLiteral("startedAt"), run.startedAt, error, QString())
        || !optionalDate(object, QStringLiteral("endedAt"), run.endedAt, error, QString())
        || !optionalText(object, QStringLiteral("plannerSessionID"), run.plannerSessionID, error, QString())
        || !readAssignment(object, QStringLiteral("plannerAssignment"), run.plannerAssignment, error, QString())
        || !optionalBool(object, QStringLiteral("pauseAfterFlight"), run.pauseAfterFlight, error, QString())
        || !optionalBool(object, QStringLiteral("trustDeclined"), run.trustDeclined, error, QString())
        || !optionalText(object, QStringLiteral("critiqueNote"), run.critiqueNote, error, QString())
        || !optionalText(object, QStringLiteral("judgeNote"), run.judgeNote, error, QString())
        || !optionalStrings(object, QStringLiteral("unaskedAllowed"), run.unaskedAllowed, error, QString()))
        return std::nullopt;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const QString where = QStringLiteral("blocks[%1]").arg(i);
        if (!blocks.at(i).isObject()) {
            fail(error, where, QStringLiteral("not an object"));
            return std::nullopt;
        }
        // One unreadable block refuses the run. Skipping it would leave the run without a block
        // that others may depend on.
        auto state = readBlockState(blocks.at(i).toObject(), error, where);
        if (!state)
            return std::nullopt;
        run.blocks.append(std::move(*state));
    }
    const QJsonValue plan = object.value(QStringLiteral("plan"));
    // A missing plan is accepted and leaves `plan` unset, while one that is present but cannot be
    // read is an error.
    if (!WorkspaceJson::isAbsent(plan)) {
        QString planError;
        if (!plan.isObject()) {
            fail(error, QString(), QStringLiteral("key \"plan\" is not an object"));
            return std::nullopt;
        }
        // As with a plan block, the nested reader's message is caught first and passed on under
        // the path "plan".
        run.plan = revozevPlanFromJson(plan.toObject(), &planError);
        if (!run.plan) {
            fail(error, QStringLiteral("plan"), planError);
            return std::nullopt;
        }
    }
    const QJsonValue artifacts = object.value(QStringLiteral("artifacts"));
    if (!WorkspaceJson::isAbsent(artifacts)) {
        if (!artifacts.isObject()) {
            fail(error, QString(), QStringLiteral("key \"artifacts\" is not an object"));
            return std::nullopt;
        }
        run.artifacts = readArtifacts(artifacts.toObject(), error, QStringLiteral("artifacts"));
        if (!run.artifacts)
            return std::nullopt;
    }
    QStringList replanned;
    if (!optionalStrings(object, QStringLiteral("replannedBlocks"), replanned, error, QString()))
        return std::nullopt;
    // The ids are read as a list and only then become a set, so an id stored twice counts once and
    // the stored order has no meaning.
    run.replannedBlocks = QSet<QString>(replanned.cbegin(), replanned.cend());
    return run;
}

} // namespace kavrit
