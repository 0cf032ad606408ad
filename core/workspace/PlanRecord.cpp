/*
 * Stores plan records as JSON and derives a plan's file name from its title and id. Reading is
 * strict: one missing or mistyped field rejects the record, and outcomes use a single set of names
 * in both directions. The file name is built in steps: fold the title, turn it into a hyphenated
 * slug, cut it, then add the start of the id.
 */
#include "core/workspace/PlanRecord.h"

#include "core/base/WorkspaceJson.h"

#include <QTextBoundaryFinder>

namespace kavrit {

namespace PlanOutcomes {

// fromRaw searches this list, so an outcome left out of it could be written but not read back.
const std::array<PlanRecord::Outcome, 3> &all()
{
    static const std::array<PlanRecord::Outcome, 3> outcomes{
        PlanRecord::Outcome::pending, PlanRecord::Outcome::built, PlanRecord::Outcome::revised};
    return outcomes;
}

QString toRaw(PlanRecord::Outcome outcome)
{
    switch (outcome) {
    case PlanRecord::Outcome::pending: return QStringLiteral("pending");
    case PlanRecord::Outcome::built: return QStringLiteral("built");
    case PlanRecord::Outcome::revised: return QStringLiteral("revised");
    }
    return {};
}

std::optional<PlanRecord::Outcome> fromRaw(const QString &raw)
{
    // Goes through toRaw, so each name is spelt in one place; the match is case-sensitive, and
    // "Built" gives none.
    for (auto outcome : all()) {
        if (toRaw(outcome) == raw)
            return outcome;
    }
    return std::nullopt;
}

} // namespace PlanOutcomes

QJsonObject toJson(const PlanRecord &record)
{
    return QJsonObject{{QStringLiteral("id"), record.id},
                       {QStringLiteral("title"), record.title},
                       {QStringLiteral("fileName"), record.fileName},
                       {QStringLiteral("createdAt"), WorkspaceJson::dateToJson(record.createdAt)},
                       {QStringLiteral("outcome"), PlanOutcomes::toRaw(record.outcome)},
                       {QStringLiteral("edited"), record.edited}};
}

std::optional<PlanRecord> planRecordFromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    const QJsonValue id = object.value(u"id");
    const QJsonValue title = object.value(u"title");
    const QJsonValue fileName = object.value(u"fileName");
    const auto createdAt = WorkspaceJson::dateFromJson(object.value(u"createdAt"));
    const QJsonValue outcomeValue = object.value(u"outcome");
    const auto outcome = outcomeValue.isString() ? PlanOutcomes::fromRaw(outcomeValue.toString()) : std::nullopt;
    const QJsonValue edited = object.value(u"edited");
    // toString() and toBool() fall back to a default on a wrong type, so the types are checked
    // first; a missing key reads as undefined and fails the same checks.
    if (!id.isString() || !title.isString() || !fileName.isString() || !createdAt || !outcome || !edited.isBool())
        return std::nullopt;
    return PlanRecord{id.toString(), title.toString(), fileName.toString(), *createdAt, *outcome, edited.toBool()};
}

namespace {

// Lower-case, without diacritics: decompose, drop the non-spacing marks, compose again.
QString folded(const QString &title)
{
    // Decomposing splits "é" into "e" and a combining accent, which the loop drops. Composing
    // again at the end rejoins what was only split, such as Korean syllables.
    const QString decomposed = title.toCaseFolded().normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (const char32_t scalar : decomposed.toUcs4()) {
        if (QChar::category(scalar) == QChar::Mark_NonSpacing)
            continue;
        stripped.append(QStringView(QChar::fromUcs4(scalar)));
    }
    return stripped.normalized(QString::NormalizationForm_C);
}

bool isAlphanumeric(char32_t scalar)
{
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    // Marks count as part of a word, so a vowel sign that is a spacing mark doesn't break it with
    // a hyphen.
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// The first `count` user-perceived characters.
QString leadingCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype position = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        // No boundary is left: the text has fewer than count characters, or is empty, and is
        // returned whole.
        if (next < 0)
            return text;
        position = next;
        ++seen;
    }
    return text.left(position);
}

} // namespace

namespace PlanArchive {

QString fileName(const QString &title, const QString &id)
{
    QString slug;
    // Example: "Café Menu, v2!" is folded to "cafe menu, v2!". The comma and the space after it
    // give one hyphen, the "!" gives a trailing one that is chopped, and the slug is
    // "cafe-menu-v2".
    for (const char32_t scalar : folded(title).toUcs4()) {
        if (isAlphanumeric(scalar))
            slug.append(QStringView(QChar::fromUcs4(scalar)));
        else if (!slug.isEmpty() && !slug.endsWith(u'-'))
            slug.append(u'-');
    }
    while (slug.endsWith(u'-'))
        slug.chop(1);
    slug = leadingCharacters(slug, 48).toLower();
    if (slug.isEmpty())
        slug = QStringLiteral("plan");

    QString shortID = id;
    shortID.remove(u'-');
    shortID = leadingCharacters(shortID, 8).toLower();
    return slug + QLatin1Char('-') + shortID + QStringLiteral(".plan.md");
}

} // namespace PlanArchive

} // namespace kavrit
