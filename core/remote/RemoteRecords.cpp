/*
 * Converts the remote-control records to JSON and back, and validates the commands a phone sends.
 * Writing works from the inside out: each record becomes an object that its container collects,
 * and one session or quota that cannot be encoded makes the whole snapshot fail. Reading mirrors
 * this with a small helper that notes errors in a flag, which each record's function tests before
 * returning anything. Commands take a separate path that stops at the first problem and says which
 * key caused it. Enumeration texts are written down once, for writing, and reading searches those
 * same texts.
 */
#include "core/remote/RemoteRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cmath>

namespace kavrit {
namespace {

template <typename E, size_t N>
std::optional<E> fromRawIn(const std::array<E, N> &all, const QString &raw)
{
    // Comparing against toRaw keeps reading and writing in step. A new enumerator needs both its
    // case in toRaw and its place in the array passed here; if it is missing from the array, it is
    // written but refused when read back. The match is exact, letter case included.
    for (E each : all)
        if (RemoteRecords::toRaw(each) == raw)
            return each;
    return std::nullopt;
}

void putOptional(QJsonObject &object, const char *key, const std::optional<QString> &value)
{
    if (value)
        object.insert(QLatin1String(key), *value);
}

// Reading helpers: a required key must be there with the right type; an optional one may be
// missing or null.
struct Reader {
    // Only a reference is kept, so the object must outlive the reader; the callers hold it in a
    // local variable declared just before.
    const QJsonObject &o;
    // Once cleared, this is never set again. The methods go on returning default values after an
    // error, so a caller may read every field in a row and test the flag once, but must test it
    // before using the result.
    bool ok = true;

    QString text(const char *key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isString())
            ok = false;
        return v.toString();
    }
    // A value of the wrong type still returns a present, empty text; only the flag tells it from a
    // real one.
    std::optional<QString> optionalText(const char *key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isString())
            ok = false;
        return v.toString();
    }
    qint64 integer(const char *key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        const double d = v.toDouble();
        if (!v.isDouble() || d != std::floor(d))
            ok = false;
        return v.toInteger();
    }
    double number(const char *key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isDouble())
            ok = false;
        return v.toDouble();
    }
    std::optional<double> optionalNumber(const char *key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isDouble())
            ok = false;
        return v.toDouble();
    }
    bool boolean(const char *key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isBool())
            ok = false;
        return v.toBool();
    }
    // A single element that is not a text fails the whole record, though the list is still filled
    // to its end. An empty array is valid, a missing key is not.
    QStringList texts(const char *key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        QStringList out;
        if (!v.isArray()) {
            ok = false;
            return out;
        }
        for (const QJsonValue &each : v.toArray()) {
            if (!each.isString())
                ok = false;
            out.append(each.toString());
        }
        return out;
    }
    // A missing key is caught twice: text clears the flag, and the empty text it returns is no
    // date either.
    QDateTime date(const char *key)
    {
        const auto d = RemoteRecords::dateFromText(text(key));
        if (!d)
            ok = false;
        return d.value_or(QDateTime());
    }
    // Absent or null is fine here, but a text that is present and does not parse, the empty one
    // included, clears the flag.
    std::optional<QDateTime> optionalDate(const char *key)
    {
        const auto t = optionalText(key);
        if (!t)
            return std::nullopt;
        const auto d = RemoteRecords::dateFromText(*t);
        if (!d)
            ok = false;
        return d;
    }
    QJsonArray array(const char *key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isArray())
            ok = false;
        return v.toArray();
    }
};

bool finite(double d) { return std::isfinite(d); }

} // namespace

namespace RemoteRecords {

// These texts are the wire format, so changing one breaks the exchange with a page that knows the
// old one. With no default label, compilers that check switches can point out a forgotten
// enumerator; the return after the switch covers values outside the enumeration.
QString toRaw(RemoteSession::Kind kind)
{
    switch (kind) {
    case RemoteSession::Kind::claude: return QStringLiteral("claude");
    case RemoteSession::Kind::codex: return QStringLiteral("codex");
    case RemoteSession::Kind::gemini: return QStringLiteral("gemini");
    case RemoteSession::Kind::shell: return QStringLiteral("shell");
    case RemoteSession::Kind::service: return QStringLiteral("service");
    }
    return {};
}

QString toRaw(RemoteSession::Status status)
{
    switch (status) {
    case RemoteSession::Status::ready: return QStringLiteral("ready");
    case RemoteSession::Status::working: return QStringLiteral("working");
    case RemoteSession::Status::waiting: return QStringLiteral("waiting");
    case RemoteSession::Status::idle: return QStringLiteral("idle");
    case RemoteSession::Status::done: return QStringLiteral("done");
    case RemoteSession::Status::failed: return QStringLiteral("failed");
    }
    return {};
}

QString toRaw(RemoteFeedEntry::Role role)
{
    switch (role) {
    case RemoteFeedEntry::Role::user: return QStringLiteral("user");
    case RemoteFeedEntry::Role::assistant: return QStringLiteral("assistant");
    case RemoteFeedEntry::Role::tool: return QStringLiteral("tool");
    case RemoteFeedEntry::Role::error: return QStringLiteral("error");
    case RemoteFeedEntry::Role::notice: return QStringLiteral("notice");
    }
    return {};
}

std::optional<RemoteSession::Kind> kindFromRaw(const QString &raw)
{
    using K = RemoteSession::Kind;
    return fromRawIn(std::array{K::claude, K::codex, K::gemini, K::shell, K::service}, raw);
}

std::optional<RemoteSession::Status> statusFromRaw(const QString &raw)
{
    using S = RemoteSession::Status;
    return fromRawIn(std::array{S::ready, S::working, S::waiting, S::idle, S::done, S::failed}, raw);
}

std::optional<RemoteFeedEntry::Role> roleFromRaw(const QString &raw)
{
    using R = RemoteFeedEntry::Role;
    return fromRawIn(std::array{R::user, R::assistant, R::tool, R::error, R::notice}, raw);
}

// The conversion to UTC has to come first, because the "Z" in the pattern is a fixed letter and
// not computed. 14:30:05.900 at +02:00 becomes 12:30:05Z. The milliseconds are dropped, so a
// record with a fractional time does not compare equal after a round trip.
QString dateText(const QDateTime &date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

std::optional<QDateTime> dateFromText(const QString &text)
{
    // The pattern fixes the shape, since Qt's ISO parser also takes other forms, such as a date
    // alone or a time without an offset. It does not check ranges: month 13 fits the pattern and
    // is only refused by the isValid test below. The expression is static so that it is built
    // once.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    // An offset such as +02:00 is accepted, but the caller gets the same instant in UTC.
    return date.toUTC();
}

} // namespace RemoteRecords

bool RemoteProtocol::isSafeValue(const QString &value)
{
    if (value.isEmpty() || value.size() > 64)
        return false;
    // The ranges are spelled out instead of using QChar's letter tests, which would also admit
    // accented and other non-ASCII letters. Characters beyond 16 bits arrive as two surrogate
    // halves, and both fail.
    for (QChar c : value) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-'
                        || u == '_' || u == '.' || u == '[' || u == ']';
        if (!ok)
            return false;
    }
    return true;
}

// decodeRemoteCommand compares against the same texts as literals of its own, so a change here
// must be repeated there. The setting actions are shorter than their enumerators:
// setPermissionMode is sent as "permission".
QString RemoteCommand::action() const
{
    switch (kind) {
    case Case::approve: return QStringLiteral("approve");
    case Case::deny: return QStringLiteral("deny");
    case Case::prompt: return QStringLiteral("prompt");
    case Case::interrupt: return QStringLiteral("interrupt");
    case Case::setModel: return QStringLiteral("model");
    case Case::setEffort: return QStringLiteral("effort");
    case Case::setPermissionMode: return QStringLiteral("permission");
    }
    return {};
}

// toJson relies on the distinction between none and a value: it writes a "value" key only when
// this returns one.
std::optional<QString> RemoteCommand::value() const
{
    if (kind == Case::setModel || kind == Case::setEffort || kind == Case::setPermissionMode)
        return argument;
    return std::nullopt;
}

std::vector<RemoteSession> RemoteSnapshot::prioritized() const
{
    std::vector<RemoteSession> out = sessions;
    // Each criterion decides only when the earlier ones tie. A session needing attention with old
    // activity comes before a waiting one active just now, which in turn comes before a working
    // one active just now. The id makes the order repeatable for equal times, and the stable sort
    // keeps entries alike in all four in the builder's order.
    std::stable_sort(out.begin(), out.end(), [](const RemoteSession &a, const RemoteSession &b) {
        if (a.needsAttention != b.needsAttention)
            return a.needsAttention;
        const bool aw = a.status == RemoteSession::Status::waiting;
        const bool bw = b.status == RemoteSession::Status::waiting;
        if (aw != bw)
            return aw;
        if (a.lastActivity == b.lastActivity)
            return a.id < b.id;
        return a.lastActivity > b.lastActivity;
    });
    return out;
}

std::optional<QJsonObject> toJson(const RemoteSession &s)
{
    // Qt would write NaN as null, and the reader takes a null optional for an absent one, so the
    // value would vanish unnoticed. Refusing it here keeps that from happening.
    if (s.contextPercent && !finite(*s.contextPercent))
        return std::nullopt;
    QJsonObject o{{QStringLiteral("id"), s.id},
                  {QStringLiteral("title"), s.title},
                  {QStringLiteral("project"), s.project},
                  {QStringLiteral("projectID"), s.projectID},
                  {QStringLiteral("projectTint"), s.projectTint},
                  {QStringLiteral("kind"), RemoteRecords::toRaw(s.kind)},
                  {QStringLiteral("status"), RemoteRecords::toRaw(s.status)},
                  {QStringLiteral("needsAttention"), s.needsAttention},
                  {QStringLiteral("models"), QJsonArray::fromStringList(s.models)},
                  {QStringLiteral("efforts"), QJsonArray::fromStringList(s.efforts)},
                  {QStringLiteral("permissionModes"), QJsonArray::fromStringList(s.permissionModes)},
                  {QStringLiteral("lastActivity"), RemoteRecords::dateText(s.lastActivity)}};
    // Absent optionals leave no key at all, not a null. The reader accepts both.
    putOptional(o, "model", s.model);
    putOptional(o, "effort", s.effort);
    putOptional(o, "permissionMode", s.permissionMode);
    putOptional(o, "question", s.question);
    if (s.contextPercent)
        o.insert(QStringLiteral("contextPercent"), *s.contextPercent);
    return o;
}

std::optional<QJsonObject> toJson(const RemoteQuota &q)
{
    if (!finite(q.percent))
        return std::nullopt;
    QJsonObject o{{QStringLiteral("id"), q.id}, {QStringLiteral("label"), q.label},
                  {QStringLiteral("percent"), q.percent}};
    if (q.resetsAt)
        o.insert(QStringLiteral("resetsAt"), RemoteRecords::dateText(*q.resetsAt));
    return o;
}

// There are no partial snapshots: dropping just the failing session or quota would look to the
// receiver as if it no longer existed.
std::optional<QJsonObject> toJson(const RemoteSnapshot &snapshot)
{
    QJsonArray sessions;
    for (const auto &s : snapshot.sessions) {
        const auto o = toJson(s);
        if (!o)
            return std::nullopt;
        sessions.append(*o);
    }
    QJsonArray quotas;
    for (const auto &q : snapshot.quotas) {
        const auto o = toJson(q);
        if (!o)
            return std::nullopt;
        quotas.append(*o);
    }
    return QJsonObject{{QStringLiteral("revision"), snapshot.revision},
                       {QStringLiteral("generatedAt"), RemoteRecords::dateText(snapshot.generatedAt)},
                       {QStringLiteral("sessions"), sessions},
                       {QStringLiteral("quotas"), quotas}};
}

QJsonObject toJson(const RemoteFeedEntry &e)
{
    QJsonObject o{{QStringLiteral("id"), e.id}, {QStringLiteral("role"), RemoteRecords::toRaw(e.role)},
                  {QStringLiteral("text"), e.text}};
    putOptional(o, "tool", e.tool);
    putOptional(o, "target", e.target);
    if (e.at)
        o.insert(QStringLiteral("at"), RemoteRecords::dateText(*e.at));
    return o;
}

QJsonObject toJson(const RemoteFeed &feed)
{
    QJsonArray entries;
    for (const auto &e : feed.entries)
        entries.append(toJson(e));
    return {{QStringLiteral("session"), feed.session},
            {QStringLiteral("revision"), feed.revision},
            {QStringLiteral("entries"), entries},
            {QStringLiteral("screen"), QJsonArray::fromStringList(feed.screen)}};
}

// The keys are those decodeRemoteCommand looks for: a prompt carries "text", a setting carries
// "value", and approve, deny and interrupt carry neither.
QJsonObject toJson(const RemoteCommand &command)
{
    QJsonObject o{{QStringLiteral("action"), command.action()}, {QStringLiteral("session"), command.sessionID}};
    if (command.kind == RemoteCommand::Case::prompt)
        o.insert(QStringLiteral("text"), command.argument);
    else if (const auto v = command.value())
        o.insert(QStringLiteral("value"), *v);
    return o;
}

std::optional<QByteArray> encodeSnapshot(const RemoteSnapshot &snapshot)
{
    const auto o = toJson(snapshot);
    if (!o)
        return std::nullopt;
    return QJsonDocument(*o).toJson(QJsonDocument::Compact);
}

// The result is present for every feed, because a feed holds no floating-point number that could
// fail to encode. The optional only matches the form of encodeSnapshot.
std::optional<QByteArray> encodeFeed(const RemoteFeed &feed)
{
    return QJsonDocument(toJson(feed)).toJson(QJsonDocument::Compact);
}

std::optional<RemoteSession> remoteSessionFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    Reader r{o};
    RemoteSession s;
    s.id = r.text("id");
    s.title = r.text("title");
    s.project = r.text("project");
    s.projectID = r.text("projectID");
    s.projectTint = r.integer("projectTint");
    // Kind and status stay optional until the end because the reader's flag covers only JSON
    // types. A text like "paused" is a valid string but no known status, so it needs the separate
    // test below.
    const auto kind = RemoteRecords::kindFromRaw(r.text("kind"));
    const auto status = RemoteRecords::statusFromRaw(r.text("status"));
    s.needsAttention = r.boolean("needsAttention");
    s.model = r.optionalText("model");
    s.effort = r.optionalText("effort");
    s.permissionMode = r.optionalText("permissionMode");
    s.models = r.texts("models");
    s.efforts = r.texts("efforts");
    s.permissionModes = r.texts("permissionModes");
    s.contextPercent = r.optionalNumber("contextPercent");
    s.lastActivity = r.date("lastActivity");
    s.question = r.optionalText("question");
    if (!r.ok || !kind || !status)
        return std::nullopt;
    s.kind = *kind;
    s.status = *status;
    return s;
}

std::optional<RemoteQuota> remoteQuotaFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    Reader r{o};
    // Braced initialisers are evaluated from left to right and fill the fields by position, so
    // their order must follow the struct's declaration. The flag is read in the next statement,
    // after all four reads.
    RemoteQuota q{r.text("id"), r.text("label"), r.number("percent"), r.optionalDate("resetsAt")};
    return r.ok ? std::optional(q) : std::nullopt;
}

std::optional<RemoteSnapshot> remoteSnapshotFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    Reader r{o};
    RemoteSnapshot s;
    s.revision = r.integer("revision");
    s.generatedAt = r.date("generatedAt");
    // If the key is missing or not an array, the loop runs over an empty array and the flag
    // rejects the snapshot at the end. A bad element needs its own return, because it is read with
    // a reader of its own whose flag does not reach this one.
    for (const QJsonValue &each : r.array("sessions")) {
        const auto session = remoteSessionFromJson(each);
        if (!session)
            return std::nullopt;
        s.sessions.push_back(*session);
    }
    for (const QJsonValue &each : r.array("quotas")) {
        const auto quota = remoteQuotaFromJson(each);
        if (!quota)
            return std::nullopt;
        s.quotas.push_back(*quota);
    }
    return r.ok ? std::optional(s) : std::nullopt;
}

std::optional<RemoteFeedEntry> remoteFeedEntryFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    Reader r{o};
    RemoteFeedEntry e;
    e.id = r.text("id");
    // As with a session's kind, an unknown role leaves the flag set and is caught by the test on
    // role itself.
    const auto role = RemoteRecords::roleFromRaw(r.text("role"));
    e.text = r.text("text");
    e.tool = r.optionalText("tool");
    e.target = r.optionalText("target");
    e.at = r.optionalDate("at");
    if (!r.ok || !role)
        return std::nullopt;
    e.role = *role;
    return e;
}

std::optional<RemoteFeed> remoteFeedFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    Reader r{o};
    RemoteFeed f;
    f.session = r.text("session");
    f.revision = r.integer("revision");
    // One unreadable entry rejects the whole feed. The list may be empty, but its key must be
    // present.
    for (const QJsonValue &each : r.array("entries")) {
        const auto entry = remoteFeedEntryFromJson(each);
        if (!entry)
            return std::nullopt;
        f.entries.push_back(*entry);
    }
    f.screen = r.texts("screen");
    return r.ok ? std::optional(f) : std::nullopt;
}

// The checks run from the outside in: the JSON object, the action's type, the session, and last
// the argument that the action calls for. The first failure is the one reported, so a command with
// neither action nor session names "action". Keys the action does not use are ignored: an approve
// with a "text" decodes, and the text is dropped.
RemoteCommandDecoding decodeRemoteCommand(const QByteArray &body)
{
    // An empty key means the body as a whole. The messages are read as UTF-8 because some contain
    // accented letters, which Latin-1 would garble.
    const auto fail = [](const char *key, const char *error) {
        return RemoteCommandDecoding{std::nullopt, QString::fromLatin1(key), QString::fromUtf8(error)};
    };
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return fail("", "not a JSON object");
    const QJsonObject o = doc.object();
    const QJsonValue action = o.value(QLatin1String("action"));
    if (!action.isString())
        return fail("action", "missing or not text");
    const QJsonValue session = o.value(QLatin1String("session"));
    if (!session.isString())
        return fail("session", "missing or not text");
    const QString id = session.toString();
    if (id.isEmpty())
        return fail("session", "session vide");
    const QString a = action.toString();
    using C = RemoteCommand::Case;
    if (a == u"approve" || a == u"deny" || a == u"interrupt") {
        // The last branch can stand for interrupt only because the condition above admits just
        // these three texts. An action added there needs its own test here. The same holds for the
        // settings further down.
        const C kind = a == u"approve" ? C::approve : a == u"deny" ? C::deny : C::interrupt;
        return {RemoteCommand{kind, id, {}}, {}, {}};
    }
    if (a == u"prompt") {
        const QJsonValue text = o.value(QLatin1String("text"));
        if (!text.isString())
            return fail("text", "missing or not text");
        // Trimming serves the test alone. A prompt of spaces and line breaks is refused, but "  hi
        // " is passed on with its spaces.
        if (text.toString().trimmed().isEmpty())
            return fail("text", "texte vide");
        return {RemoteCommand::prompt(id, text.toString()), {}, {}};
    }
    if (a == u"model" || a == u"effort" || a == u"permission") {
        const QJsonValue value = o.value(QLatin1String("value"));
        if (!value.isString())
            return fail("value", "missing or not text");
        // Settings are limited to short plain identifiers, unlike a prompt's free text: "a b"
        // fails on its space, and an empty value is refused too.
        if (!RemoteProtocol::isSafeValue(value.toString()))
            return fail("value", "réglage invalide");
        const C kind = a == u"model" ? C::setModel : a == u"effort" ? C::setEffort : C::setPermissionMode;
        return {RemoteCommand{kind, id, value.toString()}, {}, {}};
    }
    // Reached by any other text, including one that differs only in letter case, such as
    // "Approve".
    return fail("action", "action inconnue");
}

} // namespace kavrit
