#include "core/orchestrator/WorkerQuestions.h"

#include <QRegularExpression>

#include <algorithm>
#include <iterator>

namespace kavrit {

namespace {

using sessions::CliQuestion;

// A set-up menu or notice: what the user chose for one worker holds for the others. A screen
// the program cannot read is never answered for the user.
bool repeatable(const CliQuestion &question)
{
    return question.isSetup() && question.kind != CliQuestion::Kind::unrecognised;
}

// A line without its spaces: the same words however a pane broke them.
QString unspaced(const QString &line)
{
    QString key;
    for (const QChar c : line)
        if (!c.isSpace())
            key.append(c);
    return key;
}

} // namespace

void RevozevRunAnswers::remember(const CliQuestion &question, int option)
{
    // A notice's way back (gemini's key field's "Cancel") is no set-up answer to give others.
    if (!repeatable(question) || (question.kind == CliQuestion::Kind::notice && question.options.size() > 1 && option > 0))
        return;
    m_answers.removeIf([&](const auto &answer) { return answer.first.sameAs(question); });
    m_answers.append({question, option});
}

std::optional<int> RevozevRunAnswers::answerFor(const CliQuestion &question) const
{
    if (!repeatable(question))
        return std::nullopt;
    // The answer in the words the user chose, where this worker's screen shows it.
    for (const auto &[asked, option] : m_answers)
        if (asked.sameAs(question)) {
            const int shown = sessions::CliQuestions::answerOn(asked, option, question);
            return shown >= 0 ? std::optional(shown) : std::nullopt;
        }
    return std::nullopt;
}

void RevozevRunAnswers::forget(const CliQuestion &question)
{
    m_answers.removeIf([&](const auto &answer) { return answer.first.sameAs(question); });
}

bool RevozevQuestionCard::sameScreens(const RevozevQuestionCard &other) const
{
    if (kind != other.kind || scope != other.scope || promptBlock != other.promptBlock || problem != other.problem
        || workers.size() != other.workers.size())
        return false;
    for (qsizetype i = 0; i < workers.size(); ++i) {
        const RevozevWorkerQuestion &a = workers.at(i);
        const RevozevWorkerQuestion &b = other.workers.at(i);
        if (a.sessionID != b.sessionID || a.question.selected != b.question.selected || !a.question.sameAs(b.question))
            return false;
    }
    return true;
}

namespace RevozevQuestionCards {

bool sharesAnswers(const CliQuestion &question)
{
    return repeatable(question);
}

bool declines(const CliQuestion &question, int option)
{
    if (question.kind != CliQuestion::Kind::menu || question.topic != CliQuestion::Topic::action || option < 0
        || option >= question.options.size())
        return false;
    static const QRegularExpression no(QStringLiteral("^No\\b"));
    return no.match(question.options.at(option).trimmed()).hasMatch();
}

QString declinedWhat(const sessions::CliQuestion &question)
{
    // Run together, claude's description and its command read as one garbled sentence.
    QStringList lines;
    for (const QString &line : question.detail.split(u'\n'))
        if (const QString said = line.simplified(); !said.isEmpty())
            lines.append(said);
    return lines.isEmpty() ? question.text().simplified() : lines.join(QStringLiteral(" \u00B7 "));
}

std::optional<RevozevAnswerKept> keptBeyondWorker(const QString &cli, const CliQuestion &question, int option)
{
    if (question.kind != CliQuestion::Kind::menu || question.topic != CliQuestion::Topic::action || option < 0
        || option >= question.options.size())
        return std::nullopt;
    // The CLIs write their apostrophes either way.
    QString label = question.options.at(option).simplified();
    label.replace(QChar(0x2019), u'\'');
    const auto says = [&](const char *words) { return label.contains(QLatin1String(words), Qt::CaseInsensitive); };
    if (says("this session") || says("this conversation") || says("this turn"))
        return std::nullopt;
    if (cli == QLatin1String("claude") && says("don't ask again"))
        return RevozevAnswerKept::checkout;
    if (cli == QLatin1String("codex")) {
        if (says("don't ask again for commands that start with") || says("this host in the future"))
            return RevozevAnswerKept::rules;
        if (says("for future tool calls"))
            return RevozevAnswerKept::codex;
    }
    if (cli == QLatin1String("gemini") && says("for all future sessions"))
        return RevozevAnswerKept::policies;
    return std::nullopt;
}

QList<RevozevQuestionCard> cards(const QList<RevozevWorkerQuestion> &asking, const QStringList &undeliveredPrompts)
{
    using Card = RevozevQuestionCard;
    QList<Card> list;
    for (const RevozevWorkerQuestion &worker : asking) {
        const bool shared = sharesAnswers(worker.question);
        auto card = list.end();
        // One card for the workers whose screens offer the same answers: a list of themes shows as
        // many as it has room for, but gemini names each worker's folder in its trust's answers,
        // and a yes to one folder is no answer for another's.
        if (shared)
            card = std::find_if(list.begin(), list.end(), [&](const Card &c) {
                const CliQuestion &first = c.workers.first().question;
                return c.scope == Card::Scope::run && first.sameAs(worker.question)
                    && (first.topic == CliQuestion::Topic::theme || first.options == worker.question.options);
            });
        if (card == list.end()) {
            Card fresh;
            switch (worker.question.kind) {
            case CliQuestion::Kind::menu: fresh.kind = Card::Kind::menu; break;
            case CliQuestion::Kind::notice: fresh.kind = Card::Kind::notice; break;
            case CliQuestion::Kind::unrecognised:
                fresh.kind = worker.question.cut ? Card::Kind::cut : Card::Kind::unreadable;
                break;
            }
            fresh.scope = fresh.kind == Card::Kind::unreadable || fresh.kind == Card::Kind::cut ? Card::Scope::terminal
                : shared                                     ? Card::Scope::run
                                                             : Card::Scope::thisWorker;
            fresh.text = worker.question.text();
            list.append(fresh);
            card = std::prev(list.end());
        }
        if (!card->problem)
            card->problem = worker.problem;
        // A set-up question may name each worker's own folder: the others' lines are added
        // once each, also where a pane of another width broke them otherwise.
        const QString detail = worker.question.detail.trimmed();
        if (card->workers.isEmpty()) {
            card->detail = detail;
        } else if (!detail.isEmpty()) {
            QStringList lines = card->detail.isEmpty() ? QStringList() : card->detail.split(u'\n');
            for (const QString &line : detail.split(u'\n')) {
                const QString key = unspaced(line);
                if (!key.isEmpty()
                    && std::none_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return unspaced(l) == key; }))
                    lines.append(line.trimmed());
            }
            card->detail = lines.join(u'\n');
        }
        card->workers.append(worker);
    }
    for (const QString &blockID : undeliveredPrompts) {
        Card prompt;
        prompt.kind = Card::Kind::prompt;
        prompt.scope = Card::Scope::terminal;
        prompt.promptBlock = blockID;
        list.append(prompt);
    }
    return list;
}

} // namespace RevozevQuestionCards

} // namespace kavrit
