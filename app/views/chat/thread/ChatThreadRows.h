#pragma once

#include "app/views/chat/thread/ChatRowWidgets.h"

#include <QHash>

#include <array>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace kavrit {

// The agent's reasoning: a "Reasoning" line that opens to the text.
class ChatThinkingRow : public QWidget {
    Q_OBJECT
public:
    explicit ChatThinkingRow(QWidget *parent = nullptr);
    void setText(const QString &text);
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

private:
    bool m_expanded = false;
    QToolButton *m_toggle;
    QLabel *m_text;
};

// A message of the user, right-aligned in a bubble, with the files it carried.
class UserBubble : public QWidget {
    Q_OBJECT
public:
    explicit UserBubble(QWidget *parent = nullptr);
    void show(const QString &message, const std::vector<TranscriptFeed::Attachment> &attachments,
              ChatSelectionChain *chain);
    const QString &message() const { return m_message; }

signals:

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void fitBubble(const QString &message);

    QString m_message;
    std::vector<TranscriptFeed::Attachment> m_attachments;
    QWidget *m_bubble;
    ChatAssistantProse *m_text;
    QWidget *m_chips;
};

// Under a prompt the session could not deliver: what happened and, where it can work, a Retry
// link. What retrying means is the owner's.
class ChatDeliveryFailureRow : public QWidget {
    Q_OBJECT
public:
    explicit ChatDeliveryFailureRow(ChatDeliveryFailure why, QWidget *parent = nullptr);

signals:
    void retry();
};

// One entry of the thread drawn by its role.
class ChatEntryRow : public ChatThreadRow {
    Q_OBJECT
public:
    explicit ChatEntryRow(ChatSelectionChain *chain, QWidget *parent = nullptr);
    void show(const ChatRowInput &input) override;
    bool keepsState() const override;
    TranscriptFeed::Role role() const { return m_entry.role; }
    QWidget *content() const { return m_content; }

private:
    ChatSelectionChain *m_chain;
    bool m_shown = false;
    TranscriptFeed::Entry m_entry;
    std::optional<ToolEvent> m_event;
    bool m_live = false;
    bool m_waiting = false;
    bool m_revealing = false;
    bool m_isLast = false;
    ChatMessageCards *m_cards = nullptr;
    std::optional<QString> m_retry;
    QVBoxLayout *m_column;
    QWidget *m_content = nullptr;
};

// What the agent said between two tool calls of a group: a sparkle and the text, its inline
// markdown (emphasis, code, links) rendered, selectable.
class ChatNarrationRow : public QWidget {
    Q_OBJECT
public:
    explicit ChatNarrationRow(const QString &text, QWidget *parent = nullptr);
    QLabel *textLabel() const { return m_text; }
    // Inline markdown as rich text; text that does not parse stays as it was written.
    static QString inlineMarkdown(const QString &text);

private:
    QLabel *m_text;
};

// A run of tool calls folded into one summarised card.
// How many calls stand as each of the rows' statuses.
struct ToolStatusCounts {
    std::array<int, size_t(ToolStatus::completed) + 1> byStatus{};
    void add(ToolStatus status) { ++byStatus[size_t(status)]; }
    int operator[](ToolStatus status) const { return byStatus[size_t(status)]; }
};

class ChatActivityGroup : public ChatThreadRow {
    Q_OBJECT
public:
    explicit ChatActivityGroup(QWidget *parent = nullptr);
    void show(const ChatRowInput &input) override;
    bool keepsState() const override { return m_expanded; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QString summaryText() const;
    QString phaseText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void rebuildDetails();
    ToolStatusCounts counts() const;
    std::optional<ToolEvent> eventFor(const QString &entryID) const;

    bool m_expanded = false;
    bool m_shown = false;
    bool m_live = false;
    std::vector<TranscriptFeed::Entry> m_entries;
    std::vector<ToolEvent> m_events;
    QSet<QString> m_waiting;      // its calls that wait for the user's answer
    QWidget *m_liveBlock;
    QLabel *m_phase;
    QLabel *m_latest;
    QWidget *m_header;
    QLabel *m_dot;
    QLabel *m_summary;
    QLabel *m_chevron;
    QWidget *m_details;
};

// A sub-agent run: what it is, what it does now, its steps and the runs it started.
class ChatAgentBlock : public ChatThreadRow {
    Q_OBJECT
public:
    explicit ChatAgentBlock(QWidget *parent = nullptr);
    void show(const ChatRowInput &input) override;
    bool keepsState() const override { return m_expanded; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QString summaryText() const;
    int nestedCount() const { return int(m_nested.size()); }
    bool isWorking() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    // The task's and its steps' calls as their rows show them.
    ChatToolRow::Status stepStatus(const ToolEvent &step) const;
    bool waitsForTheUser() const;

    bool m_expanded = false;
    bool m_shown = false;
    bool m_live = false;
    QSet<QString> m_waiting;      // its calls that wait for the user's answer
    std::optional<ToolEvent> m_task;
    bool m_taskTraced = false;   // m_task is the transcript's call, not one named from the entry
    std::optional<AgentRun> m_run;
    std::vector<ToolEvent> m_steps;
    std::vector<ChatThread::NestedRun> m_nested;
    QLabel *m_title;
    QLabel *m_status;
    QLabel *m_description;
    QLabel *m_working;
    QWidget *m_bar;
    QLabel *m_summary;
    QLabel *m_chevron;
    QWidget *m_nestedBox;
    QWidget *m_stepBox;
};

} // namespace kavrit
