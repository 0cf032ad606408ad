/*
 * Reads plans out of markdown and builds the messages that answer them. A plan arrives either as
 * the "plan" field of a tool's JSON input, handled in ChatPlanRequest, or between tags in an
 * answer, handled in ChatPlanMarker. Both ways end in ChatPlan::fromMarkdown(), which derives the
 * title and summary line by line and keeps the markdown unchanged. Input without a usable plan
 * gives nullopt, not an empty plan.
 */
#include "core/chat/ChatPlan.h"

#include "core/chat/ChatJson.h"
#include "core/base/TabTitleClean.h"
#include "core/chat/ChatText.h"

#include <QStringList>

namespace kavrit {
namespace {

// The markers are removed wherever they stand, paired or not, while single asterisks and
// underscores stay: "**Goal:** use `x`" becomes "Goal: use x".
QString withoutEmphasis(QString line)
{
    line.remove(QStringLiteral("**"));
    line.remove(u'`');
    line.remove(QStringLiteral("__"));
    return line;
}

// "## Title" becomes " Title"; the caller trims the space that is left.
QString withoutLeadingHashes(const QString &line)
{
    qsizetype i = 0;
    while (i < line.size() && line.at(i) == u'#')
        ++i;
    return line.mid(i);
}

// Only the start of the line is looked at, so the line must already be trimmed; an indented bullet
// would otherwise pass as prose.
bool isListCodeOrNumbered(const QString &line)
{
    if (line.startsWith(u'-') || line.startsWith(u'*') || line.startsWith(QLatin1String("```")))
        return true;
    return !line.isEmpty() && line.at(0).isNumber();
}

} // namespace

// The first line with content decides. A heading made of hashes alone has no text to offer and is
// passed over.
QString ChatPlan::titleOf(const QString &markdown)
{
    for (const QString &raw : markdown.split(u'\n')) {
        const QString line = ChatText::trimmedSpacesAndTabs(raw);
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'#')) {
            const QString heading = ChatText::trimmedSpacesAndTabs(withoutLeadingHashes(line));
            if (!heading.isEmpty())
                return heading;
            continue;
        }
        // The cleaning may return nothing, in which case the line itself serves as the title.
        return TabTitle::clean(withoutEmphasis(line)).value_or(line);
    }
    // Reached only when every line is blank or consists of bare hashes.
    return markdown;
}

// Blank lines, headings and list lines are skipped until prose has been found, and after that they
// normally end the summary. "# Fix", a blank line, then "One.", "Two." and "Three." on their own
// lines give "One. Two.".
QString ChatPlan::summaryOf(const QString &markdown)
{
    QStringList collected;
    bool headingSeen = false;
    for (const QString &raw : markdown.split(u'\n')) {
        const QString line = ChatText::trimmedSpacesAndTabs(raw);
        if (line.isEmpty()) {
            if (!collected.isEmpty())
                break;
            continue;
        }
        if (line.startsWith(u'#')) {
            // Prose that stands before the first heading does not end there: "A", "# H", "B" on
            // three lines gives "A B". Any later heading ends the summary once something is
            // collected.
            if (headingSeen && !collected.isEmpty())
                break;
            headingSeen = true;
            continue;
        }
        if (isListCodeOrNumbered(line)) {
            if (!collected.isEmpty())
                break;
            continue;
        }
        collected.append(withoutEmphasis(line));
        if (collected.size() == 2)
            break;
    }
    // A plan without prose has an empty summary.
    return collected.join(u' ');
}

ChatPlan ChatPlan::fromMarkdown(const QString &markdown)
{
    return ChatPlan{titleOf(markdown), summaryOf(markdown), markdown};
}

namespace ChatPlanRequest {

std::optional<ChatPlan> plan(const QString &inputJSON)
{
    const auto object = ChatJson::objectFromText(inputJSON);
    if (!object)
        return std::nullopt;
    const QJsonValue value = object->value(QLatin1String("plan"));
    if (!value.isString())
        return std::nullopt;
    // Trimming first makes a plan of mere whitespace count as none.
    const QString markdown = value.toString().trimmed();
    if (markdown.isEmpty())
        return std::nullopt;
    return ChatPlan::fromMarkdown(markdown);
}

QString approvedInput(const QString &inputJSON, const std::optional<QString> &markdown)
{
    // Without an edited plan the input goes back exactly as it came; the same holds below when it
    // cannot be parsed or written again.
    if (!markdown || markdown->trimmed().isEmpty())
        return inputJSON;
    auto object = ChatJson::objectFromText(inputJSON);
    if (!object)
        return inputJSON;
    // Only this key is replaced, so the other fields of the tool's input survive. The text is
    // written anew, so its spacing and key order may differ from the input.
    object->insert(QStringLiteral("plan"), *markdown);
    return ChatJson::compact(*object).value_or(inputJSON);
}

QString revisionMessage(const QString &feedback)
{
    const QString trimmed = feedback.trimmed();
    // Blank feedback needs its own wording, since the other sentence would end with nothing after
    // its colon.
    if (trimmed.isEmpty())
        return QStringLiteral("The user rejected this plan. Ask what should change before planning again.");
    return QStringLiteral("The user rejected this plan with this feedback: ") + trimmed;
}

} // namespace ChatPlanRequest

namespace ChatPlanMarker {

std::optional<Split> split(const QString &text)
{
    const auto marked = ChatText::marked(text, QStringLiteral("<kavrit-plan>"), QStringLiteral("</kavrit-plan>"));
    // Tags with nothing between them count as no plan.
    if (!marked || marked->inside.isEmpty())
        return std::nullopt;
    return Split{ChatText::visibleAround(*marked), ChatPlan::fromMarkdown(marked->inside)};
}

QString buildMessage(const QString &markdown)
{
    // The text refers to the plan as "written below", so the markdown has to come last.
    return QStringLiteral("The plan is approved. Leave plan mode and implement it exactly as written below, step by "
                          "step.\n\n")
           + markdown;
}

QString revisionMessage(const QString &feedback)
{
    const QString trimmed = feedback.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("The plan is not approved. Ask what should change before planning again.");
    // The agent is told to use the tags again because split() recognises a revised plan only by
    // them.
    return QStringLiteral("The plan is not approved. Revise it with this feedback, and send the new version back the "
                          "same way, wrapped in <kavrit-plan> tags:\n\n")
           + trimmed;
}

} // namespace ChatPlanMarker
} // namespace kavrit
