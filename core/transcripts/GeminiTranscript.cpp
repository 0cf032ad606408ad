/*
 * Reads the state of a Gemini CLI session from its transcript and works out which folders under
 * the home directory belong to a project. Both parsers walk from the newest record to the oldest
 * and hand each one to fold, which fills a shared Scan; reading then turns that Scan into the
 * result. Because the walk runs backwards, the first value found for a field is the latest one,
 * and it closes that field to older records. The path helpers name a folder by slug, by hash or by
 * registry entry, and the ownership checks rely on normalizedPath to compare projects.
 */
#include "core/transcripts/GeminiTranscript.h"

#include "core/transcripts/TranscriptText.h"
#include "core/base/TabTitleClean.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kavrit {
namespace T = TranscriptText;

QString SHA256Digest::hexString(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

namespace {

// What the CLI writes as a user turn on its own: the session's set-up and hook output.
bool isContextBlock(const QString &text)
{
    return text.startsWith(QLatin1String("<session_context>")) || text.startsWith(QLatin1String("<hook_context>"));
}

} // namespace

// Looks only at how the text starts, so it expects trimmed input. fold trims first, since " /help"
// with its leading space would pass for the user's own words.
bool isInjectedContext(const QString &text)
{
    return text.isEmpty() || text.startsWith(u'/') || text.startsWith(u'?') || isContextBlock(text);
}

namespace GeminiTranscript {
namespace {

// What one backward walk has gathered so far. Each need flag drops once its value is settled and
// is not raised again, which keeps older records from overwriting newer ones.
struct Scan {
    std::optional<QString> model;
    std::optional<qint64> contextUsed;
    std::optional<qint64> contextWindow;
    std::optional<AgentPhase> phase;
    // Set only when the record that decides the phase is itself a "/clear"; a prompt sent after
    // the clear leaves it false.
    bool didClearContext = false;
    std::optional<QString> sessionTitle;
    bool needPhase = true;
    bool needUsage = true;
    bool needTitle = true;

    bool done() const { return !needPhase && !needUsage && !needTitle; }
};

// A call awaiting approval wins over calls that are merely under way, so "executing" followed by
// "awaiting_approval" still gives awaitingApproval. That is why the loop returns at once for it
// but only remembers the pending ones.
AgentPhase phaseOfGeminiMessage(const QJsonObject &record)
{
    bool pending = false;
    for (const QJsonValue &v : record.value(QLatin1String("toolCalls")).toArray()) {
        const QString status = v.toObject().value(QLatin1String("status")).toString();
        if (status == QLatin1String("awaiting_approval"))
            return AgentPhase::awaitingApproval;
        pending = pending || status == QLatin1String("validating") || status == QLatin1String("scheduled")
            || status == QLatin1String("executing");
    }
    if (pending)
        return AgentPhase::running;
    // With no call pending, text counts as the final answer, while a message without text is taken
    // as a step of a turn still going on.
    return plainText(record.value(QLatin1String("content"))).isEmpty() ? AgentPhase::running : AgentPhase::turnEnded;
}

// Expects trimmed text. nullopt leaves the phase open, so an older record may still decide it.
std::optional<AgentPhase> phaseOfUserText(const QString &text)
{
    // A session that only holds its set-up context has no turn yet.
    if (text.isEmpty() || isContextBlock(text))
        return std::nullopt;
    if (text.startsWith(u'/') || text.startsWith(u'?'))
        return AgentPhase::turnEnded;
    return AgentPhase::running;
}

// False ends the scan.
bool fold(const QJsonObject &record, Scan &scan)
{
    // Nothing older than a rewind is read; what newer records have already supplied stays in the
    // scan.
    if (record.value(QLatin1String("$rewindTo")).isString())
        return false;
    const auto id = T::string(record, QLatin1String("id"));
    const auto type = T::string(record, QLatin1String("type"));
    if (!id || !type)
        return true;
    if (*type == QLatin1String("error")) {
        if (scan.needPhase) {
            scan.phase = AgentPhase::turnEnded;
            scan.needPhase = false;
        }
    } else if (*type == QLatin1String("gemini")) {
        if (scan.needPhase) {
            scan.phase = phaseOfGeminiMessage(record);
            scan.needPhase = false;
        }
        if (scan.needUsage) {
            const auto tokens = T::object(record, QLatin1String("tokens"));
            const auto input = tokens ? T::integer(*tokens, QLatin1String("input")) : std::nullopt;
            // A missing or zero input count leaves usage open, so an older message with a real
            // count can supply it. Model and window come from that same record, so the three
            // values describe one message.
            if (input && *input >= 1) {
                scan.contextUsed = *input;
                scan.model = T::string(record, QLatin1String("model"));
                scan.contextWindow = scan.model ? contextWindow(*scan.model) : std::nullopt;
                scan.needUsage = false;
            }
        }
    } else if (*type == QLatin1String("user")) {
        const QString text = T::trimmedWhite(plainText(record.value(QLatin1String("content"))));
        const bool clear = text == QLatin1String("/clear");
        if (scan.needPhase) {
            if (const auto p = phaseOfUserText(text)) {
                scan.phase = *p;
                scan.didClearContext = clear;
                scan.needPhase = false;
            }
        }
        // Reached only if no newer message had a token count: with "/clear" last, contextUsed
        // becomes 0 and model and window stay unset.
        if (clear && scan.needUsage) {
            scan.contextUsed = 0;
            scan.needUsage = false;
        }
        // Going backwards, this finds the latest prompt that TabTitle::clean accepts, not the
        // session's first one. A rejected text leaves the search open.
        if (scan.needTitle && !isInjectedContext(text)) {
            if (const auto title = TabTitle::clean(text)) {
                scan.sessionTitle = *title;
                scan.needTitle = false;
            }
        }
    }
    return true;
}

std::optional<TranscriptReading> reading(const Scan &scan)
{
    // Model and window need no test of their own, because fold sets them only together with
    // contextUsed.
    if (!scan.phase && !scan.contextUsed && !scan.sessionTitle && !scan.didClearContext)
        return std::nullopt;
    TranscriptReading r;
    r.model = scan.model;
    r.contextUsed = scan.contextUsed;
    r.contextWindow = scan.contextWindow;
    r.didClearContext = scan.didClearContext;
    r.phase = scan.phase;
    r.sessionTitle = scan.sessionTitle;
    return r;
}

QString lastPathComponent(const QString &path)
{
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

// "/home/u//" becomes "/home/u"; the size test keeps a lone "/" from turning into an empty path.
QString trimHome(QString home)
{
    while (home.size() >= 2 && home.endsWith(u'/'))
        home.chop(1);
    return home;
}

} // namespace

std::optional<TranscriptReading> parse(const QStringList &lines)
{
    Scan scan;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (scan.done())
            break;
        const QString &line = lines.at(i);
        if (!line.startsWith(u'{'))
            continue;
        // This plain text test spares a JSON parse for lines that cannot matter. It expects
        // compact JSON, with no space after the colon. A bare rewind marker passes only while
        // phase or usage is open, so a walk that lacks nothing but the title continues past it.
        const bool marked = line.contains(QLatin1String("\"type\":\"gemini\"")) || line.contains(QLatin1String("\"type\":\"user\""))
            || line.contains(QLatin1String("\"type\":\"error\""))
            || ((scan.needPhase || scan.needUsage) && line.contains(QLatin1String("\"$rewindTo\"")));
        if (!marked)
            continue;
        const auto record = T::parseObject(line);
        if (!record)
            continue;
        if (!fold(*record, scan))
            break;
    }
    return reading(scan);
}

// Here the whole file is one JSON object with a "messages" array, folded newest first just as
// parse does with lines.
std::optional<TranscriptReading> parseLegacyDocument(const QString &text)
{
    const auto document = T::parseObject(text);
    if (!document)
        return std::nullopt;
    const auto messages = T::objectArray(document->value(QLatin1String("messages")));
    if (!messages)
        return std::nullopt;
    Scan scan;
    for (qsizetype i = messages->size() - 1; i >= 0; --i) {
        if (scan.done())
            break;
        // An entry that is no object would turn into an empty one, which fold passes over for want
        // of an id.
        if (!fold(messages->at(i).toObject(), scan))
            break;
    }
    return reading(scan);
}

// Only an empty name gives nullopt. Names this code does not know get the default window.
std::optional<qint64> contextWindow(const QString &model)
{
    if (model.isEmpty())
        return std::nullopt;
    return model.startsWith(QLatin1String("gemma-4")) ? gemmaContextWindow : defaultContextWindow;
}

QString plainText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isObject()) {
        const QJsonValue t = value.toObject().value(QLatin1String("text"));
        return t.isString() ? t.toString() : QString();
    }
    if (value.isArray()) {
        QString out;
        // Arrays may nest, and parts join without a separator: ["ab", {"text": "c"}, 5] gives
        // "abc", the number adding nothing.
        for (const QJsonValue &v : value.toArray())
            out += plainText(v);
        return out;
    }
    return {};
}

// The form used to compare paths: "/Work/App/" and "/work/app" come out equal, and a lone "/"
// stays as it is.
QString normalizedPath(const QString &path)
{
    QString p = path;
    while (p.size() >= 2 && p.endsWith(u'/'))
        p.chop(1);
    return p.toLower();
}

// Hashes the path exactly as passed, so a change of case or a trailing slash gives another hash.
QString projectHash(const QString &projectPath)
{
    return SHA256Digest::hexString(projectPath);
}

// Only the last path component counts: "/Work/My App_2" gives "my-app-2", so projects in different
// parents can share a slug. A path with no component, such as "/", gives "project".
QString projectSlug(const QString &projectPath)
{
    const QString last = lastPathComponent(normalizedPath(projectPath)).toLower();
    if (last.isEmpty())
        return QStringLiteral("project");
    QString out;
    bool lastWasOther = false;
    for (char32_t c : last.toUcs4()) {
        if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) {
            out += QChar(static_cast<char16_t>(c));
            lastWasOther = false;
        } else {
            // A run of other characters yields one hyphen, so "a - b" becomes "a-b".
            if (!lastWasOther)
                out += u'-';
            lastWasOther = true;
        }
    }
    while (out.startsWith(u'-'))
        out.remove(0, 1);
    while (out.endsWith(u'-'))
        out.chop(1);
    // A name without any ASCII letter or digit has lost its hyphens by now and is empty.
    return out.isEmpty() ? QStringLiteral("project") : out;
}

QString chatsDirectory(const QString &identifier, const QString &home)
{
    return trimHome(home) + QStringLiteral("/.gemini/tmp/") + identifier + QStringLiteral("/chats");
}

QString transcriptDirectory(const QString &projectPath, const QString &home)
{
    return chatsDirectory(projectSlug(projectPath), home);
}

QString legacyTranscriptDirectory(const QString &projectPath, const QString &home)
{
    return chatsDirectory(projectHash(projectPath), home);
}

// The slug folder comes first and the hash folder second.
QStringList candidateTranscriptDirectories(const QString &projectPath, const QString &home)
{
    return {transcriptDirectory(projectPath, home), legacyTranscriptDirectory(projectPath, home)};
}

std::optional<QString> registeredIdentifier(const QString &projectPath, const QString &registryJSON)
{
    const auto registry = T::parseObject(registryJSON);
    if (!registry)
        return std::nullopt;
    const auto projects = T::object(*registry, QLatin1String("projects"));
    if (!projects)
        return std::nullopt;
    // One entry that is not a string voids the whole registry, even if the project's own entry is
    // fine.
    for (auto it = projects->constBegin(); it != projects->constEnd(); ++it)
        if (!it.value().isString())
            return std::nullopt;
    // The lookup uses the normalised path, so a registry key matches only if it is lower-case and
    // has no trailing slash.
    const QJsonValue v = projects->value(normalizedPath(projectPath));
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

// Gives nullopt for an unregistered project and does not fall back to the slug or hash folder.
std::optional<QString> transcriptDirectory(const QString &projectPath, const QString &registryJSON, const QString &home)
{
    const auto id = registeredIdentifier(projectPath, registryJSON);
    if (!id)
        return std::nullopt;
    return chatsDirectory(*id, home);
}

// An empty marker owns nothing. Trimming lets a marker that ends in a newline still match.
bool directoryOwnsProject(const QString &projectRootMarker, const QString &projectPath)
{
    const QString marker = T::trimmedWhite(projectRootMarker);
    return !marker.isEmpty() && normalizedPath(marker) == normalizedPath(projectPath);
}

bool isSessionFile(const QString &name)
{
    return name.startsWith(QLatin1String("session-"))
        && (name.endsWith(QLatin1String(".jsonl")) || name.endsWith(QLatin1String(".json")));
}

std::optional<QString> projectHashValue(const QString &line)
{
    if (line.startsWith(u'{')) {
        if (const auto record = T::parseObject(line))
            if (const auto hash = T::string(*record, QLatin1String("projectHash")))
                return hash;
    }
    // Reached when the line does not parse, for instance because it was cut short, or when it has
    // no such string at its top level.
    return CodexTranscript::rawStringValue(u"projectHash", line);
}

bool belongsToProject(const QStringList &headLines, const QString &projectPath)
{
    // The stored hash may come from the path as given or from its normalised form, so either one
    // counts as a match.
    const QString asGiven = projectHash(projectPath);
    const QString normalised = projectHash(normalizedPath(projectPath));
    for (const QString &line : headLines) {
        if (!line.contains(QLatin1String("\"projectHash\"")))
            continue;
        // The first line with a readable hash decides, and a mismatch there is final; later lines
        // are not consulted.
        if (const auto value = projectHashValue(line))
            return *value == asGiven || *value == normalised;
    }
    return false;
}

bool isSubagentTranscript(const QStringList &headLines)
{
    for (const QString &line : headLines) {
        if (!line.startsWith(u'{') || !line.contains(QLatin1String("\"kind\"")))
            continue;
        const auto record = T::parseObject(line);
        if (!record)
            continue;
        // The first record with a string "kind" decides; records without one are passed over.
        if (const auto kind = T::string(*record, QLatin1String("kind")))
            return *kind == QLatin1String("subagent");
    }
    return false;
}

} // namespace GeminiTranscript
} // namespace kavrit
