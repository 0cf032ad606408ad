#include "app/views/orchestrator/board/RevozevWorkerQuestions.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/orchestrator/board/RevozevBoardHost.h"
#include "app/views/orchestrator/board/RevozevBoardKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kavrit {

using namespace ThemePalette;

RevozevWorkerQuestions::RevozevWorkerQuestions(const RevozevBoardContext &context, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("workerQuestions"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(8);
    hide();
}

void RevozevWorkerQuestions::setRun(const RevozevRunState &run)
{
    m_run = run;
    QList<Group> groups;
    if (m_context.service)
        for (const RevozevService::WorkerQuestion &asking : m_context.service->workerQuestions(m_context.surfaceID)) {
            auto group = std::find_if(groups.begin(), groups.end(),
                                      [&](const Group &g) { return g.question.sameAs(asking.question); });
            if (group == groups.end())
                groups.append({asking.question, {asking}});
            else
                group->workers.append(asking);
        }
    const auto same = [](const QList<Group> &a, const QList<Group> &b) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (a[i].question.text() != b[i].question.text() || a[i].question.options != b[i].question.options
                || a[i].workers.size() != b[i].workers.size())
                return false;
            for (qsizetype j = 0; j < a[i].workers.size(); ++j)
                if (a[i].workers[j].sessionID != b[i].workers[j].sessionID)
                    return false;
        }
        return true;
    };
    if (same(groups, m_groups))
        return;
    m_groups = groups;
    rebuild();
}

void RevozevWorkerQuestions::rebuild()
{
    // A card may go while its own button's click runs (the answer changes what is asked).
    for (RevozevCard *card : std::as_const(m_cards)) {
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
    m_shown.clear();
    for (qsizetype index = 0; index < m_groups.size(); ++index) {
        const Group &group = m_groups.at(index);
        auto *card = new RevozevCard(this, 8);
        card->setObjectName(QStringLiteral("workerQuestion"));
        card->setFill(withOpacity(amber(), 0.1));
        card->setStroke(withOpacity(amber(), 0.4));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        row->addWidget(new RevozevSymbol(QStringLiteral("hand.raised.fill"), 12, amber(), card), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(6);
        const qsizetype count = group.workers.size();
        const QString headline = count == 1 ? L("revozev.question.one") : L10n::format(L("revozev.question.many"), {count});
        texts->addWidget(RevozevKit::label(headline, 11, QFont::DemiBold, amber(), card));
        QLabel *question = RevozevKit::label(group.question.text(), 13, QFont::DemiBold, textPrimary(), card);
        question->setObjectName(QStringLiteral("questionText"));
        question->setWordWrap(true);
        question->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(question);
        QStringList blocks;
        for (const RevozevService::WorkerQuestion &worker : group.workers)
            if (const RevozevBlockState *block = m_run.block(worker.blockID))
                blocks.append(block->block.title);
        QLabel *names = RevozevKit::label(blocks.join(QStringLiteral(" \u00B7 ")), 10.5, QFont::Medium, textSecondary(), card);
        names->setWordWrap(true);
        texts->addWidget(names);
        auto *answers = new QHBoxLayout;
        answers->setSpacing(6);
        for (int option = 0; option < group.question.options.size(); ++option) {
            auto *button = new RevozevTextButton(group.question.options.at(option), RevozevTextButton::Style::bordered,
                                                 option == group.question.selected ? textPrimary() : textSecondary(), card);
            button->setObjectName(QStringLiteral("questionAnswer"));
            connect(button, &Pressable::clicked, this, [this, index, option] { answer(int(index), option); });
            answers->addWidget(button);
        }
        answers->addStretch(1);
        auto *terminal = new RevozevTextButton(L("revozev.question.terminal"), RevozevTextButton::Style::ghost, accent(),
                                               card, QStringLiteral("terminal"));
        terminal->setObjectName(QStringLiteral("questionTerminal"));
        const RevozevService::WorkerQuestion first = group.workers.first();
        const QString title = blocks.value(0);
        connect(terminal, &Pressable::clicked, this, [this, first, title] {
            if (m_context.host)
                m_context.host->showSession(m_context.project, first.sessionID, title);
        });
        answers->addWidget(terminal);
        texts->addLayout(answers);
        QLabel *scope = RevozevKit::label(L(count == 1 ? "revozev.question.onlyThis" : "revozev.question.forRun"), 10.5,
                                          QFont::Normal, textSecondary(), card);
        scope->setWordWrap(true);
        texts->addWidget(scope);
        row->addLayout(texts, 1);
        m_column->addWidget(card);
        m_cards.append(card);
        m_shown.append({group.question.text(), group.question.options, blocks});
    }
    setVisible(!m_cards.isEmpty());
}

void RevozevWorkerQuestions::answer(int card, int option)
{
    if (!m_context.service || card < 0 || card >= m_groups.size())
        return;
    // A copy: answering republishes the questions, and the cards with them.
    const sessions::CliQuestion question = m_groups.at(card).question;
    m_context.service->answerWorkerQuestion(m_context.surfaceID, question, option);
}

} // namespace kavrit
