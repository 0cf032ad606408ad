#pragma once

#include "app/views/chat/composer/AttachmentChip.h"
#include "app/views/chat/composer/ComposerBar.h"
#include "core/chat/AgentSpec.h"

#include <QColor>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace kavrit {

class AppStore;
class ServerMonitor;
class WorktreeService;
class IconButton;

// The composer's multi-line editor: clear ground, body font, primary text; reports focus.
class ComposerEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ComposerEditor(QWidget *parent = nullptr);

Q_SIGNALS:
    void focusChanged(bool focused);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};

// The rounded box around queue, editor and toolbar; its outline follows focus and drags.
class ComposerBox : public QWidget {
    Q_OBJECT
public:
    explicit ComposerBox(QWidget *parent = nullptr);
    void setState(bool dropTargeted, bool focused);
    // The outline the state asks for; the drawn one eases towards it over 0.12 s.
    QColor strokeColour() const;
    double strokeWidth() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_dropTargeted = false;
    bool m_focused = false;
    QColor m_fromColour;
    double m_fromWidth = 1;
    double m_progress = 1;
    QVariantAnimation *m_fade;
};

// One line above the box: a quota, cost or connection warning; hidden for none.
class ComposerWarningStrip : public QWidget {
    Q_OBJECT
public:
    explicit ComposerWarningStrip(QWidget *parent = nullptr);
    void setWarning(const ComposerWarning &warning);
    const QString &message() const { return m_message; }
    QColor tone() const { return m_tone; }
    QSize sizeHint() const override;
    // Fills the message again in the current language.
    void retranslate();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ComposerWarning m_warning;
    QString m_message;
    QColor m_tone;
};

// The file mention list or the slash command list: rows the keyboard and the pointer
// highlight, a click chooses.
class ComposerSuggestionList : public QWidget {
    Q_OBJECT
public:
    enum class Style { mention, command };
    explicit ComposerSuggestionList(Style style, QWidget *parent = nullptr);
    void setRows(const QStringList &rows, int selection);
    const QStringList &rows() const { return m_rows; }
    int selection() const { return m_selection; }
    QRect rowRect(int index) const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void hovered(int index);
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int rowAt(const QPoint &point) const;

    Style m_style;
    QStringList m_rows;
    int m_selection = 0;
};

// The prompts waiting in the session's queue, each with send now, fork, edit and remove.
class ComposerQueueSection : public QWidget {
    Q_OBJECT
public:
    explicit ComposerQueueSection(QWidget *parent = nullptr);
    // With a store, an entry's fork button offers to send it at once in a chat of its own
    // and removes it from the queue once that is done; without, an entry has no fork button.
    void setForkContext(const ChatComposerBar::Services &services, const Project &project, SessionKind kind,
                        const std::optional<AgentSpec> &spec);
    void setQueue(const std::vector<ComposerQueuedPrompt> &queue);
    const std::vector<ComposerQueuedPrompt> &queue() const { return m_queue; }
    // The icon buttons of an entry, in order: send now, edit, remove.
    std::vector<IconButton *> buttons(int index) const;

Q_SIGNALS:
    void sendNow(const QUuid &id);
    void edit(const QUuid &id);
    void remove(const QUuid &id);
    void hold(const QUuid &id, bool held);

private:
    void rebuild();

    std::vector<ComposerQueuedPrompt> m_queue;
    QVBoxLayout *m_layout;
    QPointer<AppStore> m_store;
    QPointer<WorktreeService> m_worktrees;
    QPointer<ServerMonitor> m_servers;
    Project m_project;
    SessionKind m_kind = SessionKind::claude;
    std::optional<AgentSpec> m_spec;
};

// The attached files as removable chips; resting the pointer on a chip shows a larger
// preview of its file above the row.
class ComposerAttachmentRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int hoverDelayMs = AttachmentChip::hoverDelayMs;
    static constexpr int previewWidth = 340;

    explicit ComposerAttachmentRow(QWidget *parent = nullptr);
    ~ComposerAttachmentRow() override;
    void setAttachments(const QStringList &paths);
    const QStringList &attachments() const { return m_paths; }
    // The remove button of a chip, and the chip itself.
    QWidget *removeButton(int index) const;
    AttachmentChip *chip(int index) const;

    // A chip asks for its preview to show or go; a late "go" from one chip never closes the
    // preview of another.
    void preview(const QString &path, bool show);
    const std::optional<QString> &previewed() const { return m_previewed; }
    QWidget *previewPopup() const { return m_popup; }

Q_SIGNALS:
    void removeRequested(const QString &path);

private:
    void showPopup();

    QStringList m_paths;
    QWidget *m_row;
    std::optional<QString> m_previewed;
    QWidget *m_popup = nullptr;
};

// A chip of the toolbar: a symbol and, unless compact, a title; opens its menu on click.
class ComposerChip : public QToolButton {
    Q_OBJECT
public:
    explicit ComposerChip(bool compact, QWidget *parent = nullptr);
    void setLabel(const QString &symbol, const QString &title, const QColor &tint);
    const QString &symbol() const { return m_symbol; }
    const QString &title() const { return m_title; }
    QColor tint() const { return m_tint; }
    QSize sizeHint() const override;
    QSize sizeHint(bool compact) const;
    // Symbol only, where the row has no room for the title.
    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_compact;
    bool m_hovering = false;
    QString m_symbol;
    QString m_title;
    QColor m_tint;
};

} // namespace kavrit
