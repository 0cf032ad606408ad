#pragma once

#include "core/chatsurface/ChatSurfaceRules.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHash>
#include <QPointer>

#include <optional>
#include <vector>

class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace kavrit {

// The picker's list: every model choice grouped by provider, with a search field, arrow-key
// highlight and a mark on the active choice. Rows of agents that are not connected are
// dimmed and cannot be picked; their group says how to connect and offers it.
class ChatModelPickerPopover : public QFrame {
    Q_OBJECT
public:
    ChatModelPickerPopover(std::vector<ChatModelGroup> groups, std::optional<QString> activeID, QWidget *parent = nullptr);

    const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    const std::optional<QString> &highlightedID() const { return m_highlight; }
    void step(int delta);
    void chooseHighlighted();
    // The row of a choice id, or null when it is not shown.
    QAbstractButton *row(const QString &id) const { return m_rows.value(id); }
    // The Connect button of a group that is not connected (by its id), or null.
    QAbstractButton *connectButton(const QString &groupID) const { return m_connects.value(groupID); }
    // The heading of the group a choice is in, or null when it is not shown.
    QWidget *heading(const QString &choiceID) const { return m_headings.value(choiceID); }
    QScrollArea *scrollArea() const { return m_scroll; }
    bool showsNoResult() const;
    QLineEdit *searchField() const { return m_search; }
    QToolButton *clearButton() const { return m_clear; }
    // The list's tallest height; it scrolls beyond.
    void setListLimit(int height);

Q_SIGNALS:
    void chosen(const ChatModelChoice &choice);
    // Connect was pressed in the group of that id (a kind word); the picker closes.
    void connectRequested(const QString &groupID);
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void setHighlight(const std::optional<QString> &id, bool scroll);
    // Scrolls so the row shows: with its group's heading when both fit, else centred.
    void reveal(const QString &id);

    std::vector<ChatModelGroup> m_groups;
    std::optional<QString> m_activeID;
    QString m_query;
    std::optional<QString> m_highlight;
    std::vector<ChatModelChoice> m_selectable;
    QLineEdit *m_search;
    QToolButton *m_clear;
    QScrollArea *m_scroll;
    QWidget *m_list = nullptr;
    QWidget *m_noResult;
    QHash<QString, QAbstractButton *> m_rows;
    QHash<QString, QAbstractButton *> m_connects;
    QHash<QString, QWidget *> m_headings;
    int m_listLimit = 340;
};

// The composer's chip of the current agent and model; a click opens the picker.
class ChatModelPickerChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit ChatModelPickerChip(QWidget *parent = nullptr);

    void setState(std::vector<ChatModelGroup> groups, SessionKind activeKind, std::optional<AgentSpec> activeSpec,
                  std::optional<QString> activeModel);
    QString title() const;
    ChatModelPickerPopover *popover() const { return m_popover; }
    void present();
    // The picker opens inside this widget's area (the chat's pane); the screen without it.
    void setPopoverBounds(QWidget *bounds) { m_bounds = bounds; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void selected(const ChatModelChoice &choice);
    // The picker's Connect for the agent of that kind.
    void connectRequested(SessionKind kind);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    std::vector<ChatModelGroup> m_groups;
    SessionKind m_kind = SessionKind::claude;
    std::optional<AgentSpec> m_spec;
    std::optional<QString> m_model;
    bool m_hovering = false;
    QPointer<ChatModelPickerPopover> m_popover;
    QPointer<QWidget> m_bounds;
};

} // namespace kavrit
