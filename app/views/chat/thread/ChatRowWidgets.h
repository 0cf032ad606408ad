#pragma once

#include "app/services/usage/TracePanel.h"
#include "core/chat/ChatPlan.h"
#include "core/chat/ChatQuestion.h"
#include "core/chatthread/ChatThreadModel.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QTimer;
class QVBoxLayout;

namespace kavrit {

class ChatSelectableProse;
class ChatSelectionChain;

namespace ChatRowColors {
QColor primary();
QColor secondary();
QColor accent();
QColor amber();
QColor blue();
QColor green();
QColor red();
QColor codeWell();
QColor white(double opacity);
} // namespace ChatRowColors

// The text symbol of a tool category, shared by tool rows, groups and sub-agent blocks; their
// tint, label and duration texts are the trace panel's (TracePanel.h).
QString toolCategoryGlyph(ToolCategory category);

// Makes the cards an agent's message carries: a plan, or questions. The chat surface builds
// them over its session; without a session it makes none (the row shows only the prose).
class ChatMessageCards {
public:
    virtual ~ChatMessageCards() = default;
    virtual QWidget *makePlanCard(const QString &entryID, const ChatPlan &plan, bool actionable, QWidget *parent) = 0;
    virtual QWidget *makeQuestionCard(const QString &entryID, const std::vector<ChatQuestion> &questions, bool actionable,
                                  QWidget *parent) = 0;
};

// Why a prompt was not delivered: a retry may send it, or nothing can, its folder being gone
// (the box below the thread says so in full, with what is left to do).
enum class ChatDeliveryFailure { retryable, folderGone };

// What one row of the thread is drawn from.
struct ChatRowInput {
    const TranscriptFeed::ThreadItem &item;
    const ChatThread::Snapshot *snapshot = nullptr;
    bool live = false;
    std::optional<QString> retryPrompt;
    bool revealing = false;      // type a new assistant answer out
    bool reduceMotion = false;   // nothing is typed out, it shows at once
    bool isLastEntry = false;    // the last item of the thread: its cards can be answered
    ChatMessageCards *cards = nullptr;
    // The tool calls waiting for the user's answer; none when null.
    const QSet<QString> *awaitingAnswer = nullptr;

    bool awaits(const QString &toolID) const { return awaitingAnswer && awaitingAnswer->contains(toolID); }
};

// A row of the thread. `show` is called on every rebuild; a row whose input did not change
// keeps what it drew.
class ChatThreadRow : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void show(const ChatRowInput &input) = 0;
    // True while the row holds something of the reader's (an opened group) that a new row
    // for the same item would not have.
    virtual bool keepsState() const { return false; }

signals:
    void retryRequested(const QString &prompt);
    void openFileRequested(const QString &path);
    // A file the agent changed: its diff is wanted, not the file.
    void reviewFileRequested(const QString &path);
    // A step of typing an answer out, and its end (the whole answer shows).
    void revealTick();
    void revealDone(const QString &entryID);
};

// The text of a message as selectable prose, one view per text segment of its markdown.
class ChatAssistantProse : public QWidget {
    Q_OBJECT
public:
    explicit ChatAssistantProse(bool markdown, QWidget *parent = nullptr);
    // Shows the whole text, ending a reveal in progress without calling it done.
    void setText(const QString &text, ChatSelectionChain *chain);
    // Types the text out: 45 characters a step (a text of 2,430 or more in 54 steps), a step
    // every 33 ms. A text that changes while typed continues from the characters shown.
    void reveal(const QString &text, ChatSelectionChain *chain, bool reduceMotion);
    // Forgets what was typed out, for showing another message.
    void restart();
    const QString &text() const { return m_text; }
    const QString &shownText() const { return m_shown; }
    int visibleCount() const { return m_visible; }
    bool isRevealing() const;
    static int revealStep(int total);

signals:
    void revealTick();
    void revealDone();

private:
    void render(const QString &shown, ChatSelectionChain *chain);
    void step();
    QString prefix(int characters) const;

    bool m_markdown;
    QString m_text;
    QString m_shown;
    QString m_renderedFor;   // the whole text the shown views carry as their message
    std::vector<int> m_boundaries;   // character (grapheme) boundaries of m_text
    int m_visible = 0;
    ChatSelectionChain *m_chain = nullptr;
    QTimer *m_revealTimer = nullptr;
    QVBoxLayout *m_column;
};

// One tool call: a header line with category, name, target and status, and details on click.
class ChatToolRow : public QWidget {
    Q_OBJECT
public:
    // As ToolTrace::status reads the call.
    using Status = ToolStatus;

    explicit ChatToolRow(bool embedded, QWidget *parent = nullptr);
    void show(const TranscriptFeed::Entry &entry, const std::optional<ToolEvent> &event, bool live, bool waiting = false);

    Status status() const { return m_status; }
    static Status statusOf(const std::optional<ToolEvent> &event, bool live, bool waiting = false);
    static QString statusText(Status status);
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QString headerLabel() const;

signals:
    void openFileRequested(const QString &path);
    void reviewFileRequested(const QString &path);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildDetails();

    bool m_embedded;
    bool m_expanded = false;
    bool m_hover = false;
    Status m_status = Status::completed;
    TranscriptFeed::Entry m_entry;
    std::optional<ToolEvent> m_event;
    bool m_live = false;
    bool m_waiting = false;
    bool m_shown = false;
    QWidget *m_header;
    QLabel *m_glyph;
    QLabel *m_name;
    QLabel *m_target;
    QLabel *m_mark;
    QLabel *m_chevron;
    QWidget *m_details;
};

} // namespace kavrit
