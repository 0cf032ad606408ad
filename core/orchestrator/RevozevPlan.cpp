/*
 * Turns a planner's free-text answer into a checked RevozevPlan, or into one error that says why
 * it was refused. RevozevPlan::parse drives the path: extractJSON cuts out the object, Qt parses
 * it, revozevPlanFromJson reads the fields, and then come the checks on ids, dependencies and
 * cycles. The order of those checks matters, because the later ones rely on what the earlier ones
 * established. The JSON writers and readers also work on their own, but the readers check shape
 * and tier, not ids or the dependency graph.
 */
#include "core/orchestrator/RevozevPlan.h"

#include "core/orchestrator/RevozevJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTextBoundaryFinder>

namespace kavrit {

namespace {

// A text as a string literal: quotes, backslashes and control characters escaped.
QString literal(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    // Walks UTF-16 code units; surrogates fall through to the plain append, so a pair stays
    // intact.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"': out += QStringLiteral("\\\""); break;
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        case 0: out += QStringLiteral("\\0"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\u{%1}").arg(c.unicode(), 0, 16);
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

} // namespace

// Texts and ids pass through literal(), which keeps a line break inside them from splitting the
// message. A description that already holds quotes has them escaped: blocks[0]: missing key "id"
// comes out as malformed("blocks[0]: missing key \"id\"").
QString RevozevPlanParseError::describe() const
{
    switch (kind) {
    case Kind::noJSON: return QStringLiteral("noJSON");
    case Kind::empty: return QStringLiteral("empty");
    case Kind::malformed: return QStringLiteral("malformed(%1)").arg(literal(text));
    case Kind::duplicateID: return QStringLiteral("duplicateID(%1)").arg(literal(text));
    case Kind::unknownDependency:
        // Both values go into a single arg() call, so a "%2" inside the block's id is not taken
        // for the second placeholder.
        return QStringLiteral("unknownDependency(block: %1, dependency: %2)").arg(literal(text), literal(dependency));
    case Kind::cycle: {
        QStringList quotedIds;
        for (const QString &id : ids)
            quotedIds.append(literal(id));
        return QStringLiteral("cycle([%1])").arg(quotedIds.join(QStringLiteral(", ")));
    }
    }
    return {};
}

// Scans once, counting brace depth outside strings. In ok {"a":"}"} bye the object starts at 3,
// the brace at 9 is inside a string and is skipped, and the one at 11 brings the depth to 0, so
// characters 3 to 11 are returned. The result is balanced but not yet known to be valid JSON.
std::optional<QString> RevozevPlan::extractJSON(const QString &text)
{
    // Braces, quotes and backslashes count only as whole characters: one that a combining
    // mark or a joiner extends is another character. Only code units from U+0300 on can do
    // that, so the boundary finder is built only when one stands beside such a character.
    std::optional<QTextBoundaryFinder> finder;
    auto whole = [&](qsizetype i) {
        const bool before = i > 0 && text.at(i - 1).unicode() >= 0x300;
        const bool after = i + 1 < text.size() && text.at(i + 1).unicode() >= 0x300;
        if (!before && !after)
            return true;
        if (!finder)
            finder.emplace(QTextBoundaryFinder::Grapheme, text);
        // Both edges must be boundaries. For a brace followed by U+0301 the position before it is
        // one, but the position after it is not, so that brace does not count.
        finder->setPosition(i);
        if (!finder->isAtBoundary())
            return false;
        finder->setPosition(i + 1);
        return finder->isAtBoundary();
    };
    qsizetype start = -1;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        const bool special = u == u'{' || u == u'}' || u == u'"' || u == u'\\';
        // Until an opening brace is found, quotes and backslashes in the surrounding prose are
        // ignored; an apostrophe or stray quote there cannot put the scan into a string.
        if (start < 0) {
            if (u == u'{' && whole(i)) {
                start = i;
                depth = 1;
            }
            continue;
        }
        // Handled before the quote test, so the inner quote of "a\"b" does not end the string.
        if (escaped) {
            // The escaped character is skipped; its further code units, if any, are never
            // whole special characters.
            escaped = false;
            continue;
        }
        if (!special || !whole(i))
            continue;
        if (inString) {
            if (u == u'\\')
                escaped = true;
            else if (u == u'"')
                inString = false;
        } else if (u == u'"') {
            inString = true;
        } else if (u == u'{') {
            ++depth;
        } else if (u == u'}' && --depth == 0) {
            return text.mid(start, i + 1 - start);
        }
    }
    // Reached when there was no opening brace or when the depth did not return to 0, as in an
    // answer cut off halfway.
    return std::nullopt;
}

// The ranges are spelled out to keep to ASCII; a general letter test would admit other alphabets.
// Without "/" and "." an id cannot form a path such as "../x".
bool isValidRevozevBlockID(const QString &id)
{
    if (id.isEmpty() || id.size() > 40)
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_'
            || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}

// Empty lists are written too. readBlock requires "files" and "dependsOn", so leaving them out
// when empty would make the block unreadable.
QJsonObject toJson(const RevozevBlock &block)
{
    return QJsonObject{
        {QStringLiteral("id"), block.id},
        {QStringLiteral("title"), block.title},
        {QStringLiteral("prompt"), block.prompt},
        {QStringLiteral("tier"), RevozevTiers::toRaw(block.tier)},
        {QStringLiteral("files"), RevozevJson::strings(block.files)},
        {QStringLiteral("dependsOn"), RevozevJson::strings(block.dependsOn)},
        {QStringLiteral("contracts"), RevozevJson::strings(block.contracts)},
    };
}

QJsonObject toJson(const RevozevPlan &plan)
{
    QJsonArray blocks;
    for (const RevozevBlock &block : plan.blocks)
        blocks.append(toJson(block));
    return QJsonObject{{QStringLiteral("feature"), plan.feature},
                       {QStringLiteral("summary"), plan.summary},
                       {QStringLiteral("blocks"), blocks}};
}

namespace {

// Reads in a fixed order and stops at the first failure, so error describes one key. The tier is
// read as text first, which lets a wrong type and an unknown name give different messages.
// "contracts" may be absent and then stays an empty list.
std::optional<RevozevBlock> readBlock(const QJsonObject &object, QString *error, const QString &where)
{
    using namespace RevozevJson;
    RevozevBlock block;
    QString tier;
    if (!requireText(object, QStringLiteral("id"), block.id, error, where)
        || !requireText(object, QStringLiteral("title"), block.title, error, where)
        || !requireText(object, QStringLiteral("prompt"), block.prompt, error, where)
        || !requireText(object, QStringLiteral("tier"), tier, error, where))
        return std::nullopt;
    const auto parsedTier = RevozevTiers::fromRaw(tier);
    if (!parsedTier) {
        fail(error, where, QStringLiteral("key \"tier\" holds unknown value %1").arg(literal(tier)));
        return std::nullopt;
    }
    block.tier = *parsedTier;
    if (!requireStrings(object, QStringLiteral("files"), block.files, error, where)
        || !requireStrings(object, QStringLiteral("dependsOn"), block.dependsOn, error, where)
        || !optionalStrings(object, QStringLiteral("contracts"), block.contracts, error, where))
        return std::nullopt;
    return block;
}

} // namespace

std::optional<RevozevBlock> revozevBlockFromJson(const QJsonObject &object, QString *error)
{
    return readBlock(object, error, QString());
}

// One bad block refuses the whole plan. The index in the prefix counts from 0: a second block
// without a title gives blocks[1]: missing key "title". An empty "blocks" array is accepted here
// and refused in parse.
std::optional<RevozevPlan> revozevPlanFromJson(const QJsonObject &object, QString *error)
{
    using namespace RevozevJson;
    RevozevPlan plan;
    QJsonArray blocks;
    if (!requireText(object, QStringLiteral("feature"), plan.feature, error, QString())
        || !requireText(object, QStringLiteral("summary"), plan.summary, error, QString())
        || !requireArray(object, QStringLiteral("blocks"), blocks, error, QString()))
        return std::nullopt;
    plan.blocks.reserve(blocks.size());
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const QString where = QStringLiteral("blocks[%1]").arg(i);
        if (!blocks.at(i).isObject()) {
            fail(error, where, QStringLiteral("not an object"));
            return std::nullopt;
        }
        auto block = readBlock(blocks.at(i).toObject(), error, where);
        if (!block)
            return std::nullopt;
        plan.blocks.append(std::move(*block));
    }
    return plan;
}

std::variant<RevozevPlan, RevozevPlanParseError> RevozevPlan::parse(const QString &answer)
{
    using Kind = ParseError::Kind;
    const auto extracted = extractJSON(answer);
    if (!extracted)
        return ParseError{Kind::noJSON, {}, {}, {}};

    QJsonParseError jsonError;
    // The offset reported below counts UTF-8 bytes from the opening brace of the extracted object,
    // not characters of the whole answer.
    const QJsonDocument document = QJsonDocument::fromJson(extracted->toUtf8(), &jsonError);
    if (jsonError.error != QJsonParseError::NoError) {
        return ParseError{Kind::malformed,
                          QStringLiteral("invalid JSON: %1 at offset %2").arg(jsonError.errorString()).arg(jsonError.offset),
                          {},
                          {}};
    }
    QString description;
    auto decoded = revozevPlanFromJson(document.object(), &description);
    if (!decoded)
        return ParseError{Kind::malformed, description, {}, {}};
    RevozevPlan plan = std::move(*decoded);
    // Ids name branches and worktree folders, so a planner cannot reach outside them.
    for (qsizetype i = 0; i < plan.blocks.size(); ++i) {
        if (!isValidRevozevBlockID(plan.blocks.at(i).id)) {
            return ParseError{Kind::malformed,
                              QStringLiteral("blocks[%1]: id %2 is not 1 to 40 letters, digits, \"_\" or \"-\"")
                                  .arg(i)
                                  .arg(literal(plan.blocks.at(i).id)),
                              {},
                              {}};
        }
    }

    if (plan.blocks.isEmpty())
        return ParseError{Kind::empty, {}, {}, {}};

    // Uniqueness is settled first because the steps after it identify a block by its id alone, and
    // the size comparison at the end counts ids against blocks.
    QSet<QString> ids;
    for (const RevozevBlock &block : plan.blocks) {
        if (ids.contains(block.id))
            return ParseError{Kind::duplicateID, block.id, {}, {}};
        ids.insert(block.id);
    }
    // This has to come before the cycle test: a block that names an unknown id would never enter a
    // wave and would be reported as part of a cycle. A block naming itself passes here and is
    // caught below.
    for (const RevozevBlock &block : plan.blocks) {
        for (const QString &dependency : block.dependsOn) {
            if (!ids.contains(dependency))
                return ParseError{Kind::unknownDependency, block.id, dependency, {}};
        }
    }

    QSet<QString> placed;
    for (const Wave &wave : plan.waves()) {
        for (const RevozevBlock &block : wave)
            placed.insert(block.id);
    }
    if (placed.size() < plan.blocks.size()) {
        QStringList stuck;
        // Blocks that merely wait on a cycle are listed too. If a and b depend on each other and c
        // depends on a, the error holds a, b and c.
        for (const RevozevBlock &block : plan.blocks) {
            if (!placed.contains(block.id))
                stuck.append(block.id);
        }
        return ParseError{Kind::cycle, {}, {}, stuck};
    }
    return plan;
}

} // namespace kavrit
