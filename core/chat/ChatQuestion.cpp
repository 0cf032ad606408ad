/*
 * Reads multiple-choice questions from two sources and turns the user's picks into a reply for
 * each. For a tool request, questions parses the JSON input, and answeredInput parses the same
 * text again and adds the picks to it. For questions written in an answer, split cuts out the
 * tagged block, parseBlock reads it line by line, and answerMessage writes the picks as plain
 * text. Both readers leave out a question without a usable option, so what they return can be
 * picked from.
 */
#include "core/chat/ChatQuestion.h"

#include "core/chat/ChatJson.h"
#include "core/chat/ChatText.h"

#include <QJsonArray>
#include <QJsonObject>

namespace kavrit {
namespace {

// The array when every element is an object, else none.
std::optional<QJsonArray> objectArray(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &item : array)
        if (!item.isObject())
            return std::nullopt;
    return array;
}

QString stringOr(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue v = object.value(key);
    return v.isString() ? v.toString() : QString();
}

std::optional<ChatQuestion> questionFrom(const QJsonObject &object)
{
    const QJsonValue text = object.value(QLatin1String("question"));
    if (!text.isString() || text.toString().isEmpty())
        return std::nullopt;
    ChatQuestion q;
    q.question = text.toString();
    // A missing options value, or an array with a non-object in it, becomes an empty array here;
    // the question is then dropped by the check after the loop.
    for (const QJsonValue &item : objectArray(object.value(QLatin1String("options"))).value_or(QJsonArray())) {
        const QJsonObject option = item.toObject();
        const QJsonValue label = option.value(QLatin1String("label"));
        // An option without a label string is skipped alone; the other options of the question
        // stay.
        if (option.isEmpty() || !label.isString())
            continue;
        q.options.push_back({label.toString(), stringOr(option, QLatin1String("description"))});
    }
    if (q.options.empty())
        return std::nullopt;
    q.header = stringOr(object, QLatin1String("header"));
    const QJsonValue multi = object.value(QLatin1String("multiSelect"));
    // Nothing but a JSON true counts: 1 or "true" leaves the question single-select, which decides
    // the form of its answer in answeredInput.
    q.multiSelect = multi.isBool() && multi.toBool();
    return q;
}

} // namespace

namespace ChatQuestionRequest {

std::vector<ChatQuestion> questions(const QString &inputJSON)
{
    const auto object = ChatJson::objectFromText(inputJSON);
    if (!object || object->isEmpty())
        return {};
    const auto list = objectArray(object->value(QLatin1String("questions")));
    if (!list)
        return {};
    std::vector<ChatQuestion> out;
    // A question that cannot be read is left out and the rest are kept, while a non-object in the
    // list has already made the whole result empty.
    for (const QJsonValue &item : *list)
        if (auto q = questionFrom(item.toObject()))
            out.push_back(std::move(*q));
    return out;
}

QString answeredInput(const QString &inputJSON, const QHash<QString, QStringList> &answers,
                      const std::optional<QString> &freeform)
{
    QJsonObject object = ChatJson::objectFromText(inputJSON).value_or(QJsonObject());
    QJsonObject picked;
    // The picks are matched against the questions of the input itself, so an answer whose key is
    // not the exact text of one of them is ignored.
    for (const ChatQuestion &q : questions(inputJSON)) {
        const auto it = answers.constFind(q.question);
        if (it == answers.constEnd() || it->isEmpty())
            continue;
        // With the picks A and B, a multi-select question gets the array ["A","B"] and a
        // single-select one just "A".
        if (q.multiSelect)
            picked.insert(q.question, QJsonArray::fromStringList(*it));
        else
            picked.insert(q.question, it->first());
    }
    if (!picked.isEmpty())
        object.insert(QStringLiteral("answers"), picked);
    // Trimming serves only to detect blank text; the text itself is sent with its spaces, unlike
    // in answerMessage.
    if (freeform && !freeform->trimmed().isEmpty())
        object.insert(QStringLiteral("response"), *freeform);
    // If the object cannot be written, the input goes back as it came, without the answers.
    return ChatJson::compact(object).value_or(inputJSON);
}

} // namespace ChatQuestionRequest

namespace ChatQuestionMarker {

std::vector<ChatQuestion> parseBlock(const QString &block)
{
    std::vector<ChatQuestion> finished;
    std::optional<ChatQuestion> current;
    // Closes the question being read. One with no option under it is dropped, which is how
    // introductory lines in the block disappear.
    const auto finish = [&] {
        if (current && !current->options.empty())
            finished.push_back(*current);
    };
    static const QString separators[] = {QStringLiteral(" \u2014 "), QStringLiteral(" \u2013 "), QStringLiteral(" : "),
                                         QStringLiteral(" - ")};
    for (const QString &raw : block.split(u'\n')) {
        const QString line = ChatText::trimmedSpacesAndTabs(raw);
        if (line.isEmpty())
            continue;
        const QChar first = line.at(0);
        if (first == u'-' || first == u'*' || first == u'+') {
            const QString body = ChatText::trimmedSpacesAndTabs(line.mid(1));
            if (!body.isEmpty()) {
                ChatQuestion::Option option{body, QString()};
                for (const QString &separator : separators) {
                    const qsizetype at = body.indexOf(separator);
                    if (at >= 0) {
                        option = {ChatText::trimmedSpacesAndTabs(body.left(at)),
                                  ChatText::trimmedSpacesAndTabs(body.mid(at + separator.size()))};
                        break;
                    }
                }
                // An option that comes before the first question has nothing to belong to and is
                // dropped.
                if (current)
                    current->options.push_back(option);
                continue;
            }
        }
        // A line that is not an option starts a new question, so the previous one has to be stored
        // before current is overwritten.
        finish();
        qsizetype i = 0;
        while (i < line.size() && line.at(i) == u'#')
            ++i;
        QString text = line.mid(i);
        // Heading and bold marks are removed, so "## **Which one?**" gives the question "Which
        // one?".
        text.remove(QStringLiteral("**"));
        current = ChatQuestion{ChatText::trimmedSpacesAndTabs(text), QString(), false, {}};
    }
    // The last question has no line after it to close it.
    finish();
    return finished;
}

std::optional<Split> split(const QString &text)
{
    const auto marked = ChatText::marked(text, QStringLiteral("<kavrit-ask>"), QStringLiteral("</kavrit-ask>"));
    if (!marked)
        return std::nullopt;
    std::vector<ChatQuestion> questions = parseBlock(marked->inside);
    if (questions.empty())
        return std::nullopt;
    return Split{ChatText::visibleAround(*marked), std::move(questions)};
}

QString answerMessage(const std::vector<std::pair<QString, QString>> &answers, const std::optional<QString> &freeform)
{
    QStringList lines;
    for (const auto &[question, choice] : answers)
        lines.append(question + QStringLiteral(" \u2192 ") + choice);
    if (freeform && !freeform->trimmed().isEmpty())
        lines.append(freeform->trimmed());
    return lines.join(u'\n');
}

} // namespace ChatQuestionMarker
} // namespace kavrit
