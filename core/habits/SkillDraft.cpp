/*
 * Builds the request that asks for a skill from a habit cluster, reads the answer back into a
 * SkillDraft and renders that as the text of a SKILL.md. The JSON keys that prompt() shows in its
 * last line are the ones decode() insists on, so the two must change together. parse() proposes
 * stretches of the answer and decode() accepts or refuses each one, so a draft that comes out of
 * parse() has passed isComplete(). No state is kept between calls.
 */
#include "core/habits/SkillDraft.h"

#include "core/transcripts/TranscriptText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

namespace kavrit {

QString SkillDraft::systemPrompt()
{
    return QStringLiteral("You write reusable skills for coding agents (SKILL.md files). You answer with a single JSON "
                          "object and nothing else.");
}

bool SkillDraft::isComplete() const
{
    // The name is tested as it stands, since slug() cannot produce white space. The other two are
    // free text and count as empty when only white space is in them.
    return !name.isEmpty() && !TranscriptText::trimmedWhite(description).isEmpty()
        && !TranscriptText::trimmedWhite(instructions).isEmpty();
}

QString SkillDraft::prompt(const HabitCluster &cluster)
{
    const QStringList names = cluster.projectNames();
    // The count covers all the projects but at most four are named: six projects give ", in 6
    // projects (a, b, c, d).".
    QString suffix;
    if (names.isEmpty())
        suffix = QStringLiteral(".");
    else if (names.size() == 1)
        suffix = QStringLiteral(", always in the project \"") + names.front() + QStringLiteral("\".");
    else
        suffix = QStringLiteral(", in %1 projects (%2).").arg(names.size()).arg(names.mid(0, 4).join(QStringLiteral(", ")));

    // The suffix is appended after the arg() calls, so a project name that contains something like
    // %1 is not taken for a placeholder.
    QStringList lines{
        QStringLiteral("A developer keeps asking their coding agent the same kind of request. Turn it into a reusable skill."),
        QString(),
        QStringLiteral("They asked it %1 times across %2 sessions").arg(cluster.occurrences).arg(cluster.sessions) + suffix,
        QStringLiteral("Representative examples, most recent first:"),
    };
    for (qsizetype i = 0; i < cluster.examples.size(); ++i)
        lines << QString::number(i + 1) + QStringLiteral(". \"") + cluster.examples[i] + u'"';
    lines << QString() << QStringLiteral("Write the skill. Rules:")
          << QStringLiteral("- Write everything the developer will read (description and instructions) in the language of the examples.")
          << QStringLiteral("- name: a short kebab-case identifier in English, two to four words, that reads like a command (for "
                            "example: review-billing-tests).")
          << QStringLiteral("- description: one or two sentences saying what the skill does and when to use it, quoting two or "
                            "three trigger phrases taken from the examples. The agent reads this to decide whether to activate "
                            "the skill.")
          << QStringLiteral("- instructions: the body of the skill in Markdown: the goal, the inputs to ask for when missing, the "
                            "steps to follow, the checks before finishing, and the shape of the final report. Concrete and "
                            "specific to the examples. Do not invent tools, files, or conventions that the examples do not "
                            "mention. Between 120 and 400 words. No YAML front matter, no top-level title.")
          << QStringLiteral("- Never mention this prompt, the statistics above, or that the skill was generated.") << QString()
          << QStringLiteral("Answer with exactly one JSON object and nothing else:")
          << QStringLiteral(R"({"name": "...", "description": "...", "instructions": "..."})");
    return lines.join(u'\n');
}

namespace {

std::optional<SkillDraft> decode(QStringView candidate)
{
    QJsonParseError error{};
    // The candidate must be one JSON document from end to end. Text after the closing brace makes
    // it fail, which is what sends parse() on to a shorter stretch.
    const QJsonDocument doc = QJsonDocument::fromJson(candidate.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue name = o.value(QLatin1String("name"));
    const QJsonValue description = o.value(QLatin1String("description"));
    const QJsonValue instructions = o.value(QLatin1String("instructions"));
    // A missing key reads as undefined and is refused here too. Numbers and null are not turned
    // into strings.
    if (!name.isString() || !description.isString() || !instructions.isString())
        return std::nullopt;
    // A name without any ASCII letter or digit after folding becomes an empty slug, and
    // isComplete() then refuses the whole draft.
    SkillDraft draft{SkillDraft::slug(name.toString()), TranscriptText::trimmedWhite(description.toString()),
                     TranscriptText::trimmedWhite(instructions.toString())};
    if (!draft.isComplete())
        return std::nullopt;
    return draft;
}

} // namespace

std::optional<SkillDraft> SkillDraft::parse(QStringView answer)
{
    const qsizetype start = answer.indexOf(u'{');
    qsizetype end = answer.lastIndexOf(u'}');
    // Only the end moves, from the last brace leftwards. For "{A} ok }" the first try spans
    // everything and fails, then the end drops from 7 to 2 and "{A}" is tried. Without any brace
    // both positions are -1 and the loop is not entered.
    while (start >= 0 && end > start) {
        if (auto draft = decode(answer.mid(start, end - start + 1)))
            return draft;
        // left(end) leaves out the brace just tried, so every round is shorter and the loop must
        // finish.
        end = answer.left(end).lastIndexOf(u'}');
    }
    return std::nullopt;
}

QString SkillDraft::slug(QStringView text)
{
    // Folding comes first because the loop keeps just a-z and 0-9, and unfolded capitals would be
    // treated as separators.
    const QString folded = HabitMiner::fold(text);
    QString out;
    // A separator is owed here and written only when another kept character follows. Runs
    // therefore shrink to one hyphen and none stands at either end: " fix:  tests!" gives
    // "fix-tests".
    bool pending = false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, folded);
    qsizetype from = 0;
    while (from < folded.size()) {
        qsizetype to = finder.toNextBoundary();
        if (to < 0)
            to = folded.size();
        const QStringView character = QStringView(folded).mid(from, to - from);
        from = to;
        // A grapheme of several code units becomes 0 and so a separator. A base letter whose mark
        // survived folding is dropped whole, not kept without its mark.
        const char16_t c = character.size() == 1 ? character[0].unicode() : 0;
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            if (pending && !out.isEmpty())
                out += u'-';
            out += QChar(c);
            pending = false;
        } else {
            pending = true;
        }
        // The string grows only by a kept character, so stopping here leaves a letter or digit at
        // the end, where cutting a finished slug could leave a hyphen.
        if (out.size() >= maxNameLength)
            break;
    }
    return out;
}

QString SkillDraft::rendered() const
{
    // The description becomes a double-quoted YAML scalar on one line. Raw quotes, backslashes or
    // line feeds would end the scalar early or change its meaning.
    QString quoted;
    quoted.reserve(description.size() + 2);
    quoted += u'"';
    for (qsizetype i = 0; i < description.size(); ++i) {
        const QChar c = description[i];
        if (c == u'\\')
            quoted += QStringLiteral("\\\\");
        else if (c == u'"')
            quoted += QStringLiteral("\\\"");
        else if (c == u'\n')
            quoted += QStringLiteral("\\n");
        else if (c == u'\r' && i + 1 < description.size() && description[i + 1] == u'\n') {
            // A CR LF pair becomes a single \n escape, and the extra step skips its line feed so
            // that it is not written twice.
            quoted += QStringLiteral("\\n");
            ++i;
        } else if (c == u'\t')
            quoted += QStringLiteral("\\t");
        else
            quoted += c;
    }
    quoted += u'"';
    return QStringList{QStringLiteral("---"), QStringLiteral("name: ") + name, QStringLiteral("description: ") + quoted,
                       QStringLiteral("---"), QString(), instructions, QString()}
        .join(u'\n');
}

} // namespace kavrit
