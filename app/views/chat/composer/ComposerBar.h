#pragma once

#include "core/chat/AgentSpec.h"
#include "core/chat/ChatComposer.h"
#include "core/chat/ChatMode.h"
#include "core/chatsurface/ComposerRules.h"
#include "core/git/FileTree.h"
#include "core/shell/SessionModels.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QHash>
#include <QWidget>

#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QMimeData;
class QPropertyAnimation;
class QToolButton;
class QVBoxLayout;

namespace kavrit {

class AgentConfigService;
class AppStore;
class ServerMonitor;
class WorktreeService;
class CircleActionButton;
class ComposerAttachmentRow;
class ComposerChip;
class ComposerEditor;
class ComposerKeyCatcher;
class ComposerQueueSection;
class ComposerSuggestionList;
class ComposerWarningStrip;
class IconButton;
class PastedImageStore;
class SlashCommandHighlighter;

// A prompt waiting in the session's queue while a turn runs.
struct ComposerQueuedPrompt {
    QUuid id;
    QString text;   // exactly as handed to the session, envelopes included
    std::optional<QString> model;
    bool operator==(const ComposerQueuedPrompt &) const = default;
};

// What leaves the composer on send.
struct ComposerSubmission {
    // The text for the session: the trimmed draft, in the attachments envelope when files are
    // attached, inside the hand-off and briefing of a restored queued prompt when it carried
    // them.
    QString outgoing;
    QString text;             // the trimmed draft as typed
    QStringList attachments;  // file paths, in the order they were added
    ChatMode mode = ChatMode::agent;
    // True when `outgoing` already carries the hand-off or briefing of a restored prompt, so
    // the surface must not wrap it again.
    bool carriesWrappers = false;
    bool operator==(const ComposerSubmission &) const = default;
};

// The block at the bottom of a chat surface where the next prompt is written: warning strip,
// mention and command lists, the queue of follow-up prompts, the context strip, attached
// files, the text editor and the toolbar. It never talks to the agent: the surface hears its
// signals and feeds it the session's state through the setters.
class ChatComposerBar : public QWidget {
    Q_OBJECT
public:
    struct Services {
        // Claude's settings: the permission chip's default mode and the effort level. Without
        // it the chips show their fallbacks and write nothing.
        AgentConfigService *config = nullptr;
        // Where pasted images are kept; without it Ctrl+V never attaches an image.
        PastedImageStore *pastedImages = nullptr;
        // Lets a queued prompt be sent at once in a chat of its own; without it a queued
        // prompt has no fork button.
        AppStore *store = nullptr;
        // Make the fork's isolated worktree (without them its card waits) and tell which
        // ports the dev servers hold.
        WorktreeService *worktrees = nullptr;
        ServerMonitor *servers = nullptr;
    };

    explicit ChatComposerBar(Services services, QWidget *parent = nullptr);
    ~ChatComposerBar() override;

    // ---- what the surface tells the bar

    // The project (its id keys the prompt history) and the chat surface the bar belongs to
    // (its pasted images are released with it).
    void setProject(const Project &project, const QUuid &surfaceID);
    // The session's working folder; the project's path is used while there is none.
    void setProjectFolder(const std::optional<QString> &sessionProjectPath);
    void setKind(SessionKind kind);
    // The preset agent of the surface, when one is chosen (a forked prompt starts it again).
    void setAgentSpec(const std::optional<AgentSpec> &spec);
    void setChatMode(ChatMode mode);
    // Whether a live session exists (the queue shows only with one).
    void setHasSession(bool hasSession);
    // A turn is running: the stop button shows.
    void setWorking(bool working);
    // The session's permission mode when known, else the Claude settings' default.
    void setPermissionMode(const std::optional<QString> &mode);
    // The user's own rules each Claude permission mode lets through unasked, by mode: the
    // chips say them beside what the mode asks.
    void setPreApproved(const QHash<QString, QStringList> &byMode);
    void setWarning(const ComposerWarning &warning);
    void setQueue(const std::vector<ComposerQueuedPrompt> &queue);
    // The slash commands the session announced, else those known for the agent kind.
    void setSlashCommands(const QStringList &commands);
    // The top level of the project folder's file tree, once listed (see filesWanted).
    void setProjectFiles(const std::optional<QList<FileNode>> &roots);
    // A drag of files or images is over the surface.
    void setDropTargeted(bool targeted);
    // Widgets the surface owns that sit in the bar: the model chip, the session's own chips
    // (for agents other than Claude) and the context strip. The bar takes ownership; null
    // removes the previous one.
    void setModelChip(QWidget *chip);
    void setSessionChips(QWidget *chips);
    void setContextStrip(QWidget *strip);

    // ---- the composer's content (the surface keeps it across rebuilds)

    QString draft() const;
    void setDraft(const QString &draft);
    const QStringList &attachments() const { return m_attachments; }
    void setAttachments(const QStringList &paths);
    // Adds a file unless it is attached already; false when nothing changed.
    bool addAttachment(const QString &path);
    // Saves image data as a pasted PNG and attaches it; false when nothing was attached.
    bool attachImageData(const QByteArray &data);
    // A drop on the surface: local files are attached as themselves, image data without a
    // file is saved as a pasted image. False when nothing was attached.
    bool attachDropped(const QMimeData &data);
    // Puts a queued prompt the surface took back out of the session into the composer: its
    // typed words into the draft, its files back as attachments. Its hand-off and briefing
    // are kept for the next send.
    void restoreQueuedPrompt(const QString &text);

    // Gives the editor keyboard focus.
    void focusEditor();
    // The send action of the send button and Ctrl+Return.
    void send();
    // Said while `submitted` is heard: the message was not sent. What was written and attached
    // stays, and the reason shows over the box until the draft changes or a message goes.
    void refuseSubmission(const QString &reason);

    // ---- for tests and the surface's drop handling

    ComposerEditor *editor() const { return m_editor; }
    std::optional<QString> mentionQuery() const { return m_mentionQuery; }
    std::optional<QString> commandQuery() const { return m_commandQuery; }
    int mentionSelection() const { return m_mentionSelection; }
    int commandSelection() const { return m_commandSelection; }
    std::optional<int> historyIndex() const { return m_historyIndex; }
    // Why the last message was not sent, while that shows; empty otherwise.
    QString refusal() const;
    bool hasContent() const;
    // The widgets of the toolbar row, left to right, the hidden ones included.
    QList<QWidget *> toolbarWidgets() const;
    // The history of the current project, newest first.
    QStringList history() const;

Q_SIGNALS:
    void submitted(const kavrit::ComposerSubmission &submission);
    void modeSelected(kavrit::ChatMode mode);
    // The user chose a Claude permission mode (after it was stored as the settings' default).
    void permissionModeSelected(const QString &mode);
    // The user chose a Claude effort level (after it was stored in the settings).
    void effortSelected(const QString &level);
    void stopRequested();
    // The draft went from empty to non-empty.
    void draftBegan();
    void draftChanged(const QString &draft);
    void attachmentsChanged(const QStringList &paths);
    void queueSendNow(const QUuid &id);
    void queueRemove(const QUuid &id);
    void queueHold(const QUuid &id, bool held);
    // The user wants the prompt back in the composer: take it out of the session's queue and
    // hand its text to restoreQueuedPrompt.
    void queueEdit(const QUuid &id);
    // The project folder's file tree is needed for mentions and not loaded yet.
    void filesWanted(const QString &folder);

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildToolbar();
    void onDraftEdited();
    bool handleKey(int key);
    bool stepHistory(bool up);
    bool pasteImage();
    void attachFromPanel();
    void insertMention(const QString &path);
    void insertCommand(const QString &name);
    void recordHistory(const QString &text);
    void refreshSuggestions();
    void refreshToolbar();
    void refreshEditorHeight();
    void refreshHints();
    bool hintFits() const;
    void fitToolbar();
    void retranslate();
    QString projectFolder() const;
    QStringList mentionPaths() const;
    QStringList commandRows() const;

    Services m_services;
    Project m_project;
    QUuid m_surfaceID;
    std::optional<QString> m_sessionProjectPath;
    SessionKind m_kind = SessionKind::claude;
    std::optional<AgentSpec> m_spec;
    ChatMode m_mode = ChatMode::agent;
    bool m_hasSession = false;
    bool m_working = false;
    bool m_dropTargeted = false;
    std::optional<QString> m_permissionMode;
    QHash<QString, QStringList> m_preApproved;
    QStringList m_slashCommands;
    std::optional<QList<FileNode>> m_roots;
    ComposerRules::MentionIndex m_mentionIndex;
    QStringList m_attachments;
    QString m_lastDraft;
    // The hand-off and briefing of a queued prompt put back for editing, for the next send.
    std::optional<ComposerRules::Restored> m_restored;
    bool m_refused = false;   // said by the surface during the last `submitted`

    std::optional<QString> m_mentionQuery;
    std::optional<QString> m_commandQuery;
    int m_mentionSelection = 0;
    int m_commandSelection = 0;
    std::optional<int> m_historyIndex;
    std::optional<QString> m_historyRecalledText;
    int m_historyRevision = 0;

    ComposerWarningStrip *m_warning = nullptr;
    QLabel *m_refusal = nullptr;
    ComposerSuggestionList *m_mentions = nullptr;
    ComposerSuggestionList *m_commands = nullptr;
    QWidget *m_box = nullptr;
    ComposerQueueSection *m_queue = nullptr;
    QWidget *m_queueDivider = nullptr;
    QVBoxLayout *m_editorArea = nullptr;
    QPointer<QWidget> m_contextStrip;
    ComposerAttachmentRow *m_attachmentRow = nullptr;
    ComposerEditor *m_editor = nullptr;
    ComposerKeyCatcher *m_keys = nullptr;
    SlashCommandHighlighter *m_highlighter = nullptr;
    QLabel *m_placeholder = nullptr;
    QWidget *m_focusHint = nullptr;
    QPropertyAnimation *m_hintFade = nullptr;
    bool m_hintShown = true;
    QHBoxLayout *m_toolbar = nullptr;
    ComposerChip *m_modeChip = nullptr;
    QPointer<QWidget> m_modelChip;
    ComposerChip *m_permissionChip = nullptr;
    ComposerChip *m_effortChip = nullptr;
    QPointer<QWidget> m_sessionChips;
    IconButton *m_stop = nullptr;
    QWidget *m_sendHint = nullptr;
    bool m_fitQueued = false;
    QToolButton *m_historyMenu = nullptr;
    IconButton *m_attach = nullptr;
    CircleActionButton *m_sendButton = nullptr;
};

} // namespace kavrit
