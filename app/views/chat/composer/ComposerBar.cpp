/*
 * Runs the prompt box of a chat: the surface pushes state in through setters, and what the user
 * does goes out as signals. An edit passes through onDraftEdited, which finds the mention or
 * command being typed; the refresh methods then derive lists, height, hints and toolbar from the
 * members. send emits a submission and clears the draft unless refuseSubmission was called during
 * that signal. setDraft and send change the editor with its signals blocked, so they must reset by
 * hand what onDraftEdited would have updated. Prompt history lives in QSettings, one list per
 * project with a shared list to fall back on.
 */
#include "app/views/chat/composer/ComposerBar.h"

#include "app/services/agents/AgentConfigService.h"
#include "app/base/L10n.h"
#include "app/base/Shortcuts.h"
#include "app/services/chrome/Theme.h"
#include "app/views/chat/composer/ComposerBridges.h"
#include "app/views/chat/composer/ComposerParts.h"
#include "app/views/chat/composer/PastedImages.h"
#include "app/views/kit/ShellKit.h"
#include "app/views/kit/RetiredView.h"
#include "app/platform/SymbolGlyphs.h"
#include "core/workspace/ShellLayout.h"
#include "core/chatsurface/ChatRules.h"
#include "core/chatsurface/ComposerRules.h"
#include "core/transcripts/ApprovalPolicy.h"
#include "core/transcripts/PromptHistory.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QSettings>
#include <QShortcut>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

namespace kavrit {
namespace {

namespace P = ThemePalette;
namespace R = ComposerRules;

// Read when a project has no list of its own. New prompts are written under the project's key
// only, so this list stays as it is.
const QString legacyHistoryKey = QStringLiteral("chat.promptHistory");

// Gives "chat.promptHistory:" followed by the project's UUID in upper case without braces. Lists
// already stored are found by this exact spelling, so changing it would lose sight of them.
QString historyKey(const QUuid &project)
{
    return legacyHistoryKey + u':' + project.toString(QUuid::WithoutBraces).toUpper();
}

// A string list under the key; a single text is what a one-entry list reads back as from the
// settings file. Anything else counts as absent.
std::optional<QStringList> storedList(const QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() == QMetaType::QString)
        return QStringList{value.toString()};
    // One element that is not text makes the whole list count as absent, and history() then falls
    // back. An empty list is still a list and is returned as such.
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList out;
        for (const QVariant &v : value.toList()) {
            if (v.typeId() != QMetaType::QString)
                return std::nullopt;
            out.append(v.toString());
        }
        return out;
    }
    return std::nullopt;
}

QWidget *keycapRow(const QStringList &keys, const QString &text, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(ShellSpace::xxs);
    for (const QString &key : keys)
        layout->addWidget(new Keycap(key, row));
    if (!text.isEmpty()) {
        auto *label = new QLabel(text, row);
        label->setObjectName(QStringLiteral("hintText"));
        label->setFont(P::captionFont());
        setTextColour(label, P::textSecondary());
        layout->addWidget(label);
    }
    // Keeps the row's room while it is hidden, so its neighbours do not shift. For the send keys,
    // fitToolbar later switches this off where the pane is too narrow.
    QSizePolicy policy = row->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    row->setSizePolicy(policy);
    return row;
}

QColor modeTint(ChatMode mode)
{
    return mode == ChatMode::plan || mode == ChatMode::ask ? P::accent() : P::textPrimary();
}

QColor permissionTint(const QString &mode)
{
    switch (ChatRules::permissionTint(mode)) {
    case ChatRules::PermissionTint::warning: return P::amber();
    case ChatRules::PermissionTint::plan: return P::accent();
    case ChatRules::PermissionTint::primary: break;
    }
    return P::textPrimary();
}

// A value the rules have no title for is shown as its raw text, so an unfamiliar mode still has a
// label.
QString titleOf(const ChatRules::LabelKeys &keys, const QString &value)
{
    return keys.titleKey.isEmpty() ? value : L10n::shared().text(keys.titleKey);
}

QString bodyOf(const ChatRules::LabelKeys &keys)
{
    return keys.bodyKey.isEmpty() ? QString() : L10n::shared().text(keys.bodyKey);
}

// What a value's words leave out, said after them; none when nothing does.
using ValueNote = std::function<QString(const QString &)>;

QString withNote(const QString &text, const QString &note)
{
    if (note.isEmpty())
        return text;
    return text.isEmpty() ? note : text + u'\n' + note;
}

// Replaces the menu's entries with one checkable action per value, in the given order. The current
// value is ticked; if it is not in the list, nothing is. Choosing an entry calls choose with its
// raw value, not its translated title.
void fillMenu(QMenu *menu, const QStringList &values, const QString &current,
              const std::function<ChatRules::LabelKeys(const QString &)> &keysOf,
              const std::function<void(const QString &)> &choose, const ValueNote &note = {})
{
    // The choice of one of its entries refills the menu while that entry is still running.
    retireActions(menu);
    // QMenu shows no tooltips for its actions unless told to, and the descriptions and notes are
    // given only there.
    menu->setToolTipsVisible(true);
    for (const QString &value : values) {
        const ChatRules::LabelKeys keys = keysOf(value);
        QAction *action = menu->addAction(titleOf(keys, value));
        action->setData(value);
        action->setCheckable(true);
        action->setChecked(value == current);
        // The default note is an empty std::function, and calling one throws, hence the test
        // first.
        action->setToolTip(withNote(bodyOf(keys), note ? note(value) : QString()));
        // choose and value are captured by copy: both are references into the caller, whose
        // objects may be gone by the time the user clicks.
        QObject::connect(action, &QAction::triggered, menu, [choose, value] { choose(value); });
    }
}

// The order is that of the menu. The same strings go to the config service and out in
// permissionModeSelected, so they are identifiers and not words to translate.
const QStringList permissionValues{QStringLiteral("default"), QStringLiteral("acceptEdits"), QStringLiteral("plan"),
                                   QStringLiteral("bypassPermissions")};
const QStringList effortValues{QStringLiteral("low"), QStringLiteral("medium"), QStringLiteral("high"),
                               QStringLiteral("xhigh"), QStringLiteral("max")};

} // namespace

// Builds all children first, then the connections, then runs the refresh methods, which read
// nearly every child. buildToolbar relies on m_editorArea being set, because it takes the chips'
// parent from it.
ChatComposerBar::ChatComposerBar(Services services, QWidget *parent) : QWidget(parent), m_services(services)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(ShellSpace::xxl, 0, ShellSpace::xxl, ShellSpace::xl);
    auto *column = new QWidget(this);
    column->setMaximumWidth(680);
    outer->addWidget(column);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(ShellSpace::s);

    m_warning = new ComposerWarningStrip(column);
    m_refusal = new QLabel(column);
    m_refusal->setObjectName(QStringLiteral("composerRefusal"));
    // Plain text keeps a reason that contains angle brackets or markup from being rendered as rich
    // text.
    m_refusal->setTextFormat(Qt::PlainText);
    m_refusal->setWordWrap(true);
    m_refusal->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_refusal->setFont(P::captionFont());
    setTextColour(m_refusal, P::red());
    m_refusal->hide();
    m_mentions = new ComposerSuggestionList(ComposerSuggestionList::Style::mention, column);
    m_commands = new ComposerSuggestionList(ComposerSuggestionList::Style::command, column);
    stack->addWidget(m_warning);
    stack->addWidget(m_refusal);
    stack->addWidget(m_mentions);
    stack->addWidget(m_commands);

    auto *box = new ComposerBox(column);
    m_box = box;
    stack->addWidget(box);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->setSpacing(0);
    m_queue = new ComposerQueueSection(box);
    boxLayout->addWidget(m_queue);
    m_queueDivider = new QWidget(box);
    m_queueDivider->setFixedHeight(1);
    // A bare QWidget paints its palette's window colour only when it is told to fill its
    // background.
    m_queueDivider->setAutoFillBackground(true);
    QPalette dividerPalette = m_queueDivider->palette();
    dividerPalette.setColor(QPalette::Window, P::divider());
    m_queueDivider->setPalette(dividerPalette);
    m_queueDivider->hide();
    boxLayout->addWidget(m_queueDivider);

    auto *area = new QWidget(box);
    area->setObjectName(QStringLiteral("editorArea"));
    boxLayout->addWidget(area);
    m_editorArea = new QVBoxLayout(area);
    m_editorArea->setContentsMargins(ShellSpace::l, ShellSpace::m, ShellSpace::l, ShellSpace::m);
    m_editorArea->setSpacing(ShellSpace::s);
    m_attachmentRow = new ComposerAttachmentRow(area);
    m_editorArea->addWidget(m_attachmentRow);

    m_editor = new ComposerEditor(area);
    m_editor->setPlaceholderText(L("shell.chat.placeholder"));
    // The filter lets eventFilter see Ctrl+Return before the editor turns it into a line break.
    m_editor->installEventFilter(this);
    suppressEditorDrops(m_editor);
    m_keys = new ComposerKeyCatcher(m_editor);
    m_keys->setHandler([this](ChatRules::ComposerKey key) { return handleKey(int(key)); });
    m_highlighter = new SlashCommandHighlighter(m_editor->document());
    auto *editorStack = new QWidget(area);
    auto *editorGrid = new QGridLayout(editorStack);
    editorGrid->setContentsMargins(0, 0, 0, 0);
    editorGrid->addWidget(m_editor, 0, 0);
    m_focusHint = keycapRow(Shortcuts::keycaps(QStringLiteral("composer.focus")), L("shell.chat.focusHint"), editorStack);
    // Goes into the same grid cell as the editor, so the hint lies over it at the top right.
    // hintFits decides when the first line leaves room for it.
    editorGrid->addWidget(m_focusHint, 0, 0, Qt::AlignTop | Qt::AlignRight);
    m_focusHint->setContentsMargins(0, ShellSpace::xs, 0, 0);
    auto *hintOpacity = new QGraphicsOpacityEffect(m_focusHint);
    m_focusHint->setGraphicsEffect(hintOpacity);
    m_hintFade = new QPropertyAnimation(hintOpacity, "opacity", this);
    m_hintFade->setDuration(120);
    m_hintFade->setEasingCurve(QEasingCurve::OutCubic);
    // The hint is hidden only when the fade-out has ended, or it would vanish at once. The
    // finished signal comes after a fade-in too, hence the check of m_hintShown.
    connect(m_hintFade, &QPropertyAnimation::finished, this, [this] {
        if (!m_hintShown)
            m_focusHint->hide();
    });
    m_editorArea->addWidget(editorStack);
    area->installEventFilter(this);

    m_toolbar = new QHBoxLayout;
    m_toolbar->setSpacing(ShellSpace::s);
    m_editorArea->addLayout(m_toolbar);
    buildToolbar();

    connect(m_editor, &QPlainTextEdit::textChanged, this, &ChatComposerBar::onDraftEdited);
    connect(m_editor, &ComposerEditor::focusChanged, this, [this](bool focused) {
        m_keys->setEnabled(focused);
        static_cast<ComposerBox *>(m_box)->setState(m_dropTargeted, focused);
        refreshHints();
    });
    // Pointer and arrow keys move the same selection, so Return takes whichever row was marked
    // last by either.
    connect(m_mentions, &ComposerSuggestionList::hovered, this, [this](int index) {
        m_mentionSelection = index;
        refreshSuggestions();
    });
    connect(m_mentions, &ComposerSuggestionList::chosen, this, [this](int index) {
        // The rows are worked out afresh and the index is checked against them, as the list may
        // have become shorter since the click's row was drawn.
        const QStringList rows = mentionPaths();
        if (index < rows.size())
            insertMention(rows.at(index));
    });
    connect(m_commands, &ComposerSuggestionList::hovered, this, [this](int index) {
        m_commandSelection = index;
        refreshSuggestions();
    });
    connect(m_commands, &ComposerSuggestionList::chosen, this, [this](int index) {
        const QStringList rows = commandRows();
        if (index < rows.size())
            insertCommand(rows.at(index));
    });
    connect(m_queue, &ComposerQueueSection::sendNow, this, &ChatComposerBar::queueSendNow);
    connect(m_queue, &ComposerQueueSection::edit, this, &ChatComposerBar::queueEdit);
    connect(m_queue, &ComposerQueueSection::remove, this, &ChatComposerBar::queueRemove);
    connect(m_queue, &ComposerQueueSection::hold, this, &ChatComposerBar::queueHold);
    // The row only asks for the removal. The list is changed here and reported separately, because
    // setAttachments emits nothing.
    connect(m_attachmentRow, &ComposerAttachmentRow::removeRequested, this, [this](const QString &path) {
        QStringList next = m_attachments;
        next.removeAll(path);
        setAttachments(next);
        emit attachmentsChanged(m_attachments);
    });
    if (m_services.config)
        connect(m_services.config, &AgentConfigService::claudeSettingsChanged, this, &ChatComposerBar::refreshToolbar);

    auto *focus = new QShortcut(Shortcuts::key(QStringLiteral("composer.focus")), this);
    focus->setContext(Qt::WindowShortcut);
    connect(focus, &QShortcut::activated, this, &ChatComposerBar::focusEditor);
    // Two chats in one window: each press moves on to the next composer.
    connect(focus, &QShortcut::activatedAmbiguously, this, &ChatComposerBar::focusEditor);

    connect(&L10n::shared(), &L10n::languageChanged, this, &ChatComposerBar::retranslate);

    // The hint shows only where it fits beside the first line: check again at each resize.
    m_editor->parentWidget()->installEventFilter(this);
    refreshEditorHeight();
    refreshHints();
    refreshToolbar();
}

ChatComposerBar::~ChatComposerBar()
{
    // The children outlive this part of the object: nothing of theirs may call back into it.
    m_editor->removeEventFilter(this);
    m_editor->parentWidget()->removeEventFilter(this);
    m_editorArea->parentWidget()->removeEventFilter(this);
    disconnect(m_editor, nullptr, this, nullptr);
}

// Widgets are added from left to right: the stretch after the effort chip pushes the stop button
// and all that follows to the trailing edge. setModelChip and setSessionChips later insert their
// widgets by the positions of the mode and effort chips.
void ChatComposerBar::buildToolbar()
{
    QWidget *parent = m_editorArea->parentWidget();
    m_modeChip = new ComposerChip(false, parent);
    m_modeChip->setMenu(new QMenu(m_modeChip));
    m_toolbar->addWidget(m_modeChip);
    m_permissionChip = new ComposerChip(true, parent);
    m_permissionChip->setMenu(new QMenu(m_permissionChip));
    m_toolbar->addWidget(m_permissionChip);
    m_effortChip = new ComposerChip(true, parent);
    m_effortChip->setMenu(new QMenu(m_effortChip));
    m_toolbar->addWidget(m_effortChip);
    m_toolbar->addStretch(1);

    m_stop = new IconButton(QStringLiteral("stop.fill"), HelpKey("shell.chat.stop"), true, 24, parent);
    QSizePolicy keep = m_stop->sizePolicy();
    // The button keeps its place while hidden, so the row does not jump when work starts or ends;
    // fitToolbar counts its width in both cases.
    keep.setRetainSizeWhenHidden(true);
    m_stop->setSizePolicy(keep);
    connect(m_stop, &IconButton::clicked, this, [this] {
        // A click that arrives after the work has ended asks for nothing.
        if (m_working)
            emit stopRequested();
    });
    m_toolbar->addWidget(m_stop);
    m_sendHint = keycapRow(Shortcuts::keycaps(QStringLiteral("composer.send")), QString(), parent);
    m_toolbar->addWidget(m_sendHint);

    m_historyMenu = new QToolButton(parent);
    m_historyMenu->setObjectName(QStringLiteral("recentPrompts"));
    m_historyMenu->setPopupMode(QToolButton::InstantPopup);
    m_historyMenu->setFixedSize(24, 24);
    m_historyMenu->setAutoRaise(true);
    m_historyMenu->setStyleSheet(QStringLiteral("QToolButton { border: none; } QToolButton::menu-indicator { image: none; width: 0; }"));
    m_historyMenu->setMenu(new QMenu(m_historyMenu));
    m_historyMenu->setFont(platform::SymbolGlyphs::font(symbolPixels(12)));
    m_historyMenu->setText(platform::SymbolGlyphs::materialName(QStringLiteral("clock.arrow.circlepath")));
    QPalette historyPalette = m_historyMenu->palette();
    historyPalette.setColor(QPalette::ButtonText, P::textSecondary());
    m_historyMenu->setPalette(historyPalette);
    // The stored history is read again just before the menu opens, as another composer on the same
    // project may have added prompts since the last refresh.
    connect(m_historyMenu->menu(), &QMenu::aboutToShow, this, &ChatComposerBar::refreshToolbar);
    m_toolbar->addWidget(m_historyMenu);

    m_attach = new IconButton(QStringLiteral("paperclip"), HelpKey("shell.chat.attach"), false, 24, parent);
    connect(m_attach, &IconButton::clicked, this, &ChatComposerBar::attachFromPanel);
    m_toolbar->addWidget(m_attach);
    m_sendButton = new CircleActionButton(QStringLiteral("arrow.up"), L("shell.chat.send"), false, false, parent);
    connect(m_sendButton, &CircleActionButton::clicked, this, &ChatComposerBar::send);
    m_toolbar->addWidget(m_sendButton);
}

// ---- setters

void ChatComposerBar::setProject(const Project &project, const QUuid &surfaceID)
{
    m_project = project;
    m_surfaceID = surfaceID;
    // The queue section is given the services, project, kind and spec together, so each setter
    // that changes one of them passes the whole set again.
    m_queue->setForkContext(m_services, m_project, m_kind, m_spec);
    refreshToolbar();
}

void ChatComposerBar::setProjectFolder(const std::optional<QString> &sessionProjectPath)
{
    m_sessionProjectPath = sessionProjectPath;
}

void ChatComposerBar::setKind(SessionKind kind)
{
    m_kind = kind;
    m_queue->setForkContext(m_services, m_project, m_kind, m_spec);
    refreshToolbar();
}

void ChatComposerBar::setAgentSpec(const std::optional<AgentSpec> &spec)
{
    m_spec = spec;
    m_queue->setForkContext(m_services, m_project, m_kind, m_spec);
}

void ChatComposerBar::setChatMode(ChatMode mode)
{
    m_mode = mode;
    refreshToolbar();
}

void ChatComposerBar::setHasSession(bool hasSession)
{
    m_hasSession = hasSession;
    // Sets the same queue again for the sake of its visibility, which also depends on
    // m_hasSession.
    setQueue(m_queue->queue());
    if (m_contextStrip)
        m_contextStrip->setVisible(hasSession);
    refreshToolbar();
}

void ChatComposerBar::setWorking(bool working)
{
    m_working = working;
    refreshHints();
}

void ChatComposerBar::setPermissionMode(const std::optional<QString> &mode)
{
    m_permissionMode = mode;
    refreshToolbar();
}

void ChatComposerBar::setPreApproved(const QHash<QString, QStringList> &byMode)
{
    // A refresh rebuilds the toolbar's menus, so a repeated equal value is dropped here.
    if (byMode == m_preApproved)
        return;
    m_preApproved = byMode;
    refreshToolbar();
}

void ChatComposerBar::setWarning(const ComposerWarning &warning) { m_warning->setWarning(warning); }

void ChatComposerBar::setQueue(const std::vector<ComposerQueuedPrompt> &queue)
{
    m_queue->setQueue(queue);
    // Without a session the prompts are stored but not shown; setHasSession(true) brings them up
    // without the surface sending them again.
    const bool shown = m_hasSession && !queue.empty();
    m_queue->setVisible(shown);
    m_queueDivider->setVisible(shown);
}

void ChatComposerBar::setSlashCommands(const QStringList &commands)
{
    m_slashCommands = commands;
    // The query depends on the known commands, so a draft typed before the list arrived is looked
    // at once more.
    m_commandQuery = R::commandQuery(draft(), m_slashCommands);
    refreshSuggestions();
}

// No value means the files have not been loaded, and a mention then emits filesWanted. An empty
// list means they were loaded and there are none, which asks for nothing.
void ChatComposerBar::setProjectFiles(const std::optional<QList<FileNode>> &roots)
{
    m_roots = roots;
    m_mentionIndex = R::mentionIndex(roots.value_or(QList<FileNode>()));
    refreshSuggestions();
}

void ChatComposerBar::setDropTargeted(bool targeted)
{
    m_dropTargeted = targeted;
    static_cast<ComposerBox *>(m_box)->setState(targeted, m_editor->hasFocus());
}

namespace {
// Deletes the widget in the slot and puts the new one at the index; null just empties the slot.
// The new widget must not be the one already there. The callers work out the index before the
// delete, and it stays right because the old widget sits after the chip it is counted from.
void replaceSlot(QPointer<QWidget> &slot, QWidget *widget, QHBoxLayout *layout, int index)
{
    delete slot.data();
    slot = widget;
    if (widget)
        layout->insertWidget(index, widget);
}
} // namespace

void ChatComposerBar::setModelChip(QWidget *chip)
{
    replaceSlot(m_modelChip, chip, m_toolbar, m_toolbar->indexOf(m_modeChip) + 1);
    refreshToolbar();
}

void ChatComposerBar::setSessionChips(QWidget *chips)
{
    replaceSlot(m_sessionChips, chips, m_toolbar, m_toolbar->indexOf(m_effortChip) + 1);
    refreshToolbar();
}

void ChatComposerBar::setContextStrip(QWidget *strip)
{
    delete m_contextStrip.data();
    // The strip goes above the attachments, at the top of the editor area, and follows
    // m_hasSession from then on.
    m_contextStrip = strip;
    if (strip) {
        m_editorArea->insertWidget(0, strip);
        strip->setVisible(m_hasSession);
    }
}

// ---- content

QString ChatComposerBar::draft() const { return m_editor->toPlainText(); }

void ChatComposerBar::setDraft(const QString &draft)
{
    // An equal text returns early, which keeps the cursor, any open list and the history position
    // when the surface hands back a draft it was just told about.
    if (draft == this->draft())
        return;
    // The surface restoring its own state: no draft-began, nothing reported back.
    const QSignalBlocker block(m_editor);
    m_editor->setPlainText(draft);
    // Must follow by hand, since onDraftEdited does not run: left empty, it would make the next
    // keystroke in a restored draft look like the start of a new one and emit draftBegan.
    m_lastDraft = draft;
    // The queries are cleared and not worked out again, so restoring a draft does not pop up a
    // suggestion list.
    m_mentionQuery = std::nullopt;
    m_commandQuery = std::nullopt;
    m_historyIndex = std::nullopt;
    m_historyRecalledText = std::nullopt;
    refreshSuggestions();
    refreshEditorHeight();
    refreshHints();
}

// Used by the surface and by the bar itself, and emits nothing; callers that act for the user emit
// attachmentsChanged afterwards. A repeated path is kept once, at its first place.
void ChatComposerBar::setAttachments(const QStringList &paths)
{
    m_attachments = paths;
    m_attachments.removeDuplicates();
    m_attachmentRow->setAttachments(m_attachments);
    refreshHints();
}

// Returns false, with no signal, for a path that is already attached.
bool ChatComposerBar::addAttachment(const QString &path)
{
    if (m_attachments.contains(path))
        return false;
    QStringList next = m_attachments;
    next.append(path);
    setAttachments(next);
    emit attachmentsChanged(m_attachments);
    return true;
}

// Attachments are paths, so the image is first saved as a file under this surface's id. Without an
// image store, or when saving fails, the list stays unchanged and the result is false.
bool ChatComposerBar::attachImageData(const QByteArray &data)
{
    if (!m_services.pastedImages)
        return false;
    const auto path = m_services.pastedImages->save(data, m_surfaceID);
    if (!path)
        return false;
    addAttachment(*path);
    return true;
}

bool ChatComposerBar::attachDropped(const QMimeData &data)
{
    // URLs take precedence: when there are any, image data in the same drop is not looked at, even
    // if none of the URLs is a local file.
    if (data.hasUrls()) {
        bool added = false;
        for (const QUrl &url : data.urls()) {
            // addAttachment stands left of the || on purpose: the other way round, the first
            // success would short-circuit and the remaining files would be skipped.
            if (url.isLocalFile())
                added = addAttachment(url.toLocalFile()) || added;
        }
        return added;
    }
    if (!data.hasImage())
        return false;
    // The image is encoded as PNG in memory whatever format it came in. Data that gives no image
    // is refused before anything is saved.
    const QImage image = qvariant_cast<QImage>(data.imageData());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG"))
        return false;
    return attachImageData(bytes);
}

void ChatComposerBar::restoreQueuedPrompt(const QString &text)
{
    // Splits the queued text into the files it named, the part the user should see, and the
    // wrappers around it. The files join the current attachments, and the visible part is added to
    // the draft already there instead of replacing it.
    const R::Restored restored = R::restore(text, projectFolder());
    for (const QString &path : restored.attachments)
        addAttachment(path);
    // Kept until a send succeeds, which puts the wrappers back around the edited text. A prompt
    // without wrappers leaves those of an earlier one in place.
    if (restored.carriesWrappers)
        m_restored = restored;
    const QString next = R::appendingRestored(draft(), restored.visibleText);
    // The editor's signals are not blocked here, so onDraftEdited runs and reports the restored
    // text to the surface like typed text.
    m_editor->setPlainText(next);
    m_editor->moveCursor(QTextCursor::End);
    focusEditor();
}

void ChatComposerBar::focusEditor() { m_editor->setFocus(Qt::ShortcutFocusReason); }

bool ChatComposerBar::hasContent() const { return R::hasContent(draft(), m_attachments); }

// The session's own folder, when there is one, wins over the project's. Outgoing paths, the file
// dialog and file requests all start from this.
QString ChatComposerBar::projectFolder() const { return m_sessionProjectPath.value_or(m_project.path); }

// ---- send

void ChatComposerBar::send()
{
    const QString text = R::trimmed(draft());
    // The emptiness test is made on the composed text, which also takes in the attachments, and
    // not on the typed text alone.
    QString outgoing = R::outgoingText(text, m_attachments, projectFolder());
    if (outgoing.isEmpty())
        return;
    ComposerSubmission submission;
    // text is what the user typed, trimmed; outgoing, set below, is the full message with
    // attachments and any wrappers.
    submission.text = text;
    submission.attachments = m_attachments;
    submission.mode = m_mode;
    if (m_restored) {
        outgoing = R::rewrapped(*m_restored, outgoing);
        submission.carriesWrappers = true;
    }
    submission.outgoing = outgoing;
    // Cleared before the signal so that a refusal counts for this send only. A slot refuses by
    // calling refuseSubmission while the signal is being emitted; this works only with a direct
    // connection, since a queued slot would run after the draft is gone.
    m_refused = false;
    emit submitted(submission);
    // Not sent: nothing written or attached is lost, nor the wrappers of a prompt taken back.
    if (std::exchange(m_refused, false))
        return;
    m_refusal->hide();
    m_restored.reset();
    // History keeps the typed text and not the outgoing one, so recalling a prompt does not bring
    // back wrappers or attachment text.
    recordHistory(text);
    m_historyIndex = std::nullopt;
    m_historyRecalledText = std::nullopt;
    ++m_historyRevision;
    {
        // Blocked so that clearing does not run onDraftEdited. The lines after this block reset
        // the same state, and draftChanged is emitted once, by hand.
        const QSignalBlocker block(m_editor);
        m_editor->clear();
    }
    m_lastDraft.clear();
    m_mentionQuery = std::nullopt;
    m_commandQuery = std::nullopt;
    setAttachments({});
    emit draftChanged(QString());
    emit attachmentsChanged(m_attachments);
    refreshSuggestions();
    refreshEditorHeight();
    // Reads the history again, so the prompt just sent is in the recent prompts menu.
    refreshToolbar();
}

// ---- history

QStringList ChatComposerBar::history() const
{
    const QSettings settings;
    // A project's own list wins even when it is empty. The shared list is used when the project
    // has none or when no project is set.
    if (!m_project.id.isNull()) {
        if (const auto own = storedList(settings, historyKey(m_project.id)))
            return *own;
    }
    return storedList(settings, legacyHistoryKey).value_or(QStringList());
}

void ChatComposerBar::recordHistory(const QString &text)
{
    if (m_project.id.isNull())
        return;
    // history() may have fallen back to the shared list, so the first prompt recorded in a project
    // carries the shared entries into the project's own list.
    const QStringList current = history();
    const QStringList next = PromptHistory::pushing(text, current);
    // A prompt too long to keep leaves the list, and the file, as they were.
    if (next != current)
        QSettings().setValue(historyKey(m_project.id), next);
}

bool ChatComposerBar::stepHistory(bool up)
{
    // Recalling begins only with Up in an empty draft; after that both directions work. With "fix"
    // typed and no recall under way, either arrow returns false and counts as unused.
    if (!m_historyIndex && (!up || !draft().isEmpty()))
        return false;
    const auto recalled = PromptHistory::recall(history(), m_historyIndex, up);
    // With nothing further in that direction, the key still counts as used while a recall is under
    // way, so it does not fall through as a cursor move.
    if (!recalled)
        return m_historyIndex.has_value();
    // Both members must be set before setPlainText: that call runs onDraftEdited, which ends the
    // recall when the draft differs from m_historyRecalledText.
    m_historyIndex = recalled->index;
    m_historyRecalledText = recalled->text;
    m_editor->setPlainText(recalled->text);
    m_editor->moveCursor(QTextCursor::End);
    // No index means the step led out of the history, so the recall is over and the next Up starts
    // afresh.
    if (!recalled->index)
        m_historyRecalledText = std::nullopt;
    return true;
}

// ---- keys

bool ChatComposerBar::handleKey(int key)
{
    using K = ChatRules::ComposerKey;
    const auto move = [this](bool mention, int step) {
        const int count = int(mention ? mentionPaths().size() : commandRows().size());
        // A reference to the member of the list in question, so the assignment below moves the
        // real selection.
        int &selection = mention ? m_mentionSelection : m_commandSelection;
        const auto moved = R::movedSelection(selection, step, count);
        if (!moved)
            return false;
        selection = *moved;
        refreshSuggestions();
        return true;
    };
    switch (K(key)) {
    case K::up:
    case K::down: {
        const int step = K(key) == K::up ? -1 : 1;
        if (m_mentionQuery)
            return move(true, step);
        if (m_commandQuery)
            return move(false, step);
        return stepHistory(K(key) == K::up);
    }
    case K::ret: {
        // Return takes the marked row of an open list. With no list, or no row at the selection,
        // it is reported as unused. Sending is not done here: eventFilter handles Ctrl+Return.
        if (m_mentionQuery || m_commandQuery) {
            const QStringList rows = m_mentionQuery ? mentionPaths() : commandRows();
            const int selection = m_mentionQuery ? m_mentionSelection : m_commandSelection;
            if (selection < 0 || selection >= rows.size())
                return false;
            if (m_mentionQuery)
                insertMention(rows.at(selection));
            else
                insertCommand(rows.at(selection));
            return true;
        }
        return false;
    }
    case K::escape:
        if (m_mentionQuery) {
            // Dropping the query closes the list but leaves the text. The next edit works the
            // query out again, so typing on can reopen it.
            m_mentionQuery = std::nullopt;
        } else if (m_commandQuery) {
            m_commandQuery = std::nullopt;
        } else {
            return false;
        }
        refreshSuggestions();
        return true;
    case K::pasteImage: return pasteImage();
    }
    return false;
}

bool ChatComposerBar::pasteImage()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    // Only a clipboard that holds an image and neither text nor URLs is taken. Cells copied from a
    // spreadsheet often offer both text and a picture, and those paste as text.
    if (!data || data->hasText() || data->hasUrls() || !data->hasImage())
        return false;
    return attachDropped(*data);
}

void ChatComposerBar::attachFromPanel()
{
    auto *dialog = new QFileDialog(window(), L("shell.chat.attach"));
    // open() returns at once, so the dialog cannot be a local object; it deletes itself when
    // closed. With this as the context, the connection ends if the bar goes first.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setLabelText(QFileDialog::Accept, L("shell.chat.attach"));
    dialog->setDirectory(projectFolder());
    connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList &files) {
        for (const QString &file : files)
            addAttachment(file);
    });
    dialog->open();
}

// ---- draft changes and suggestions

void ChatComposerBar::refuseSubmission(const QString &reason)
{
    // Read by send as soon as its signal returns, which is when this is meant to be called. The
    // reason stays on show until the draft changes, a send succeeds or the language changes.
    m_refused = true;
    m_refusal->setText(reason);
    m_refusal->show();
}

// isHidden() reflects only the label's own hide and show calls, so the reason is returned even
// while the whole bar is off screen.
QString ChatComposerBar::refusal() const { return m_refusal->isHidden() ? QString() : m_refusal->text(); }

void ChatComposerBar::onDraftEdited()
{
    // textChanged carries no text and can also fire when only formatting changes, so the draft is
    // compared with the one remembered from last time.
    const QString next = draft();
    const QString old = m_lastDraft;
    m_lastDraft = next;
    // What the reason was about has changed.
    if (next != old)
        m_refusal->hide();
    if (old.isEmpty() && !next.isEmpty())
        emit draftBegan();

    const auto mention = R::mentionQuery(next);
    // Sent at each edit that holds a mention until setProjectFiles delivers a list; meanwhile
    // mentionPaths returns nothing.
    if (mention && !m_roots)
        emit filesWanted(projectFolder());
    // A changed query gives different rows, so the selection returns to the first. An unchanged
    // one keeps the row the user had reached.
    if (mention && mention != m_mentionQuery)
        m_mentionSelection = 0;
    m_mentionQuery = mention;
    const auto command = R::commandQuery(next, m_slashCommands);
    if (command && command != m_commandQuery)
        m_commandSelection = 0;
    m_commandQuery = command;

    // Editing a recalled prompt turns it into an ordinary draft: the arrows then stop walking the
    // history until the draft is empty again.
    if (m_historyIndex && m_historyRecalledText != next) {
        m_historyIndex = std::nullopt;
        m_historyRecalledText = std::nullopt;
    }
    emit draftChanged(next);
    refreshSuggestions();
    refreshEditorHeight();
    refreshHints();
}

QStringList ChatComposerBar::mentionPaths() const
{
    if (!m_mentionQuery || !m_roots)
        return {};
    return R::mentionPaths(m_mentionIndex, *m_mentionQuery);
}

QStringList ChatComposerBar::commandRows() const
{
    return m_commandQuery ? R::commandCandidates(m_slashCommands, *m_commandQuery) : QStringList();
}

void ChatComposerBar::refreshSuggestions()
{
    m_mentions->setRows(mentionPaths(), m_mentionSelection);
    // Visibility follows the query and not the number of rows, so the mention list is already open
    // while the project's files are still awaited.
    m_mentions->setVisible(m_mentionQuery.has_value());
    m_commands->setRows(commandRows(), m_commandSelection);
    m_commands->setVisible(m_commandQuery.has_value());
    m_highlighter->setCommandLength(R::commandLength(draft(), m_slashCommands));
}

void ChatComposerBar::insertMention(const QString &path)
{
    // setPlainText leaves the cursor at the start of the text, so it is moved to the end for
    // typing to continue after the path.
    m_editor->setPlainText(R::insertingMention(draft(), path));
    m_editor->moveCursor(QTextCursor::End);
    // setPlainText has just run onDraftEdited, which may have found a mention in the new text;
    // clearing the query afterwards is what closes the list.
    m_mentionQuery = std::nullopt;
    refreshSuggestions();
}

void ChatComposerBar::insertCommand(const QString &name)
{
    // Replaces the whole draft: choosing "review" after typing "/re" gives "/review ", with the
    // space ready for arguments.
    m_editor->setPlainText(u'/' + name + u' ');
    m_editor->moveCursor(QTextCursor::End);
    m_commandQuery = std::nullopt;
    refreshSuggestions();
    focusEditor();
}

// ---- looks

void ChatComposerBar::refreshEditorHeight()
{
    const int height = R::editorHeight(draft());
    m_editor->setFixedHeight(height);
    // The stack that lays the focus hint over the editor is exactly as tall.
    m_editor->parentWidget()->setFixedHeight(height);
}

void ChatComposerBar::refreshHints()
{
    const bool content = hasContent();
    // After the layout pass that sent the resize: a widget hidden inside that pass would
    // leave the row squeezed to the old minimum.
    if (!m_fitQueued) {
        // Several refreshes in one turn of the event loop lead to a single fitToolbar call; the
        // flag is cleared before that call, so a refresh after it can queue another.
        m_fitQueued = true;
        QMetaObject::invokeMethod(this, [this] {
            m_fitQueued = false;
            fitToolbar();
        }, Qt::QueuedConnection);
    }
    m_sendButton->setEnabled(content);
    m_sendButton->setProminent(content);
    const bool hint = !m_editor->hasFocus() && hintFits();
    // The fade starts only on a change; restarting it at each keystroke would keep it from
    // finishing.
    if (hint != m_hintShown) {
        m_hintShown = hint;
        if (hint)
            m_focusHint->show();
        m_hintFade->stop();
        // No start value is set, so the animation runs from the present opacity and a fade
        // reversed halfway does not jump.
        m_hintFade->setEndValue(hint ? 1.0 : 0.0);
        m_hintFade->start();
    }
    m_stop->setVisible(m_working);
}

QList<QWidget *> ChatComposerBar::toolbarWidgets() const
{
    QList<QWidget *> widgets;
    // The stretch is a layout item without a widget, so it is passed over and does not count
    // towards the width needed.
    for (int i = 0; i < m_toolbar->count(); ++i)
        if (QWidget *w = m_toolbar->itemAt(i)->widget())
            widgets.append(w);
    return widgets;
}

void ChatComposerBar::fitToolbar()
{
    // A narrow pane gives up the send keys first, then the mode's title (its tooltip keeps
    // it), before any chip is cut.
    const int available = m_editor->parentWidget()->width();
    // Works out the row's width for a given choice without changing any widget. Shown widgets of
    // 60, 24 and 24 with a spacing of 6 need 108 + 2 * 6 = 120.
    const auto needed = [&](bool hint, bool compactMode) {
        int total = 0;
        int count = 0;
        for (QWidget *w : toolbarWidgets()) {
            // The stop button keeps its room while hidden.
            const bool shown = w == m_sendHint ? hint : w == m_stop || !w->isHidden();
            if (!shown)
                continue;
            // The mode chip can be asked for its width in either form, so the outcome does not
            // depend on the form it has now.
            total += w == m_modeChip ? m_modeChip->sizeHint(compactMode).width() : w->sizeHint().width();
            ++count;
        }
        return total + std::max(0, count - 1) * m_toolbar->spacing();
    };
    // Where it fits, the send keys keep their room while the draft is empty, so the row does
    // not move at the first keystroke.
    const bool room = needed(true, false) <= available;
    QSizePolicy policy = m_sendHint->sizePolicy();
    // Setting a size policy makes the layout run again, so it is done only when the answer has
    // changed.
    if (policy.retainSizeWhenHidden() != room) {
        policy.setRetainSizeWhenHidden(room);
        m_sendHint->setSizePolicy(policy);
    }
    m_sendHint->setVisible(room && hasContent());
    // Measured with the send keys already given up if they had no room. With 300 available, a row
    // of 320 with the keys and 290 without them loses the keys and keeps the title; at 310 without
    // them the title goes too.
    m_modeChip->setCompact(needed(room, false) > available);
}

bool ChatComposerBar::hintFits() const
{
    // The hint sits over the first line's right end: it shows only where that line ends
    // clear of it, so neither the placeholder nor a draft runs under it.
    QTextDocument *document = m_editor->document();
    const QString first = document->isEmpty() ? m_editor->placeholderText() : document->firstBlock().text();
    // The document margin counts on both sides. The first block is measured as one line, so a
    // paragraph long enough to wrap comes out too wide and the hint stays away.
    const double text = m_editor->fontMetrics().horizontalAdvance(first) + 2 * document->documentMargin();
    return text + ShellSpace::l + m_focusHint->sizeHint().width() <= m_editor->viewport()->width();
}

void ChatComposerBar::refreshToolbar()
{
    // From here on, labels, tooltips, menus and visibility are all set anew from the members, the
    // config service and the stored history. This also runs from inside a menu's own action, which
    // is why old entries are retired and not deleted on the spot.
    const ChatRules::LabelKeys modeKeys = ChatRules::chatModeKeys(m_mode);
    m_modeChip->setLabel(modeKeys.symbol, titleOf(modeKeys, ChatModes::toRaw(m_mode)), modeTint(m_mode));
    m_modeChip->setToolTip(L10n::format(L("shell.chat.mode.help"), {titleOf(modeKeys, ChatModes::toRaw(m_mode))}));
    QStringList modes;
    for (ChatMode mode : ChatModes::all())
        modes.append(ChatModes::toRaw(mode));
    // The user's own rules a permission mode lets through, as the chips say them.
    const auto preApproved = [this](const QString &permission) {
        const QStringList rules = m_preApproved.value(permission);
        return rules.isEmpty() ? QString() : L10n::format(L("approval.preApproved"), {rules.join(QStringLiteral(", "))});
    };
    fillMenu(
        m_modeChip->menu(), modes, ChatModes::toRaw(m_mode),
        [](const QString &raw) { return ChatRules::chatModeKeys(ChatModes::fromRaw(raw).value_or(ChatMode::agent)); },
        [this](const QString &raw) {
            // The choice is only reported: the chip keeps the old mode until the surface calls
            // setChatMode.
            if (const auto mode = ChatModes::fromRaw(raw))
                emit modeSelected(*mode);
        },
        // Plan and Ask run claude in its plan mode.
        [&](const QString &raw) {
            // fillMenu calls this only while it runs and does not store it, so capturing locals by
            // reference is fine here. The function before it is kept by the actions and therefore
            // captures this alone.
            const auto mode = ChatModes::fromRaw(raw);
            const auto permission = mode ? ChatModes::permissionMode(*mode) : std::nullopt;
            return permission ? preApproved(*permission) : QString();
        });

    // Plan and Ask bring their own permission mode, so a separate choice is offered only in the
    // three modes listed, and only for claude.
    const bool claude = m_kind == SessionKind::claude;
    const bool permissionShown =
        claude && (m_mode == ChatMode::agent || m_mode == ChatMode::debug || m_mode == ChatMode::multitask);
    // The chat starts in the CLI's "default" mode when none is configured.
    const QString permission = m_permissionMode.value_or(
        (m_services.config ? m_services.config->claudePermissionMode() : std::nullopt)
            .value_or(QStringLiteral("default")));
    // The mode set for this chat comes first, then the configured one, then "default".
    const ChatRules::LabelKeys permissionKeys = ChatRules::approvalKeys(permission);
    m_permissionChip->setLabel(permissionKeys.symbol, QString(), permissionTint(permission));
    m_permissionChip->setToolTip(
        withNote(L10n::format(L("pane.permissionHelp"), {titleOf(permissionKeys, permission)}), preApproved(permission)));
    fillMenu(
        m_permissionChip->menu(), permissionValues, permission, &ChatRules::approvalKeys,
        [this](const QString &value) {
            if (m_services.config)
                m_services.config->setClaudePermissionMode(value);
            // Set before the refresh, because this member outranks the configured mode in the
            // lookup above and an old value would keep showing.
            m_permissionMode = value;
            refreshToolbar();
            emit permissionModeSelected(value);
        },
        preApproved);
    m_permissionChip->setVisible(permissionShown);

    // No member holds the effort: it is read from the config service at each refresh, with
    // "medium" when nothing is configured.
    const QString effort = (m_services.config ? m_services.config->claudeEffortLevel() : std::nullopt)
                               .value_or(QStringLiteral("medium"));
    m_effortChip->setLabel(QStringLiteral("gauge.with.dots.needle.33percent"), QString(), P::textPrimary());
    m_effortChip->setToolTip(L10n::format(L("pane.effortHelp"), {titleOf(ChatRules::effortKeys(effort), effort)}));
    fillMenu(m_effortChip->menu(), effortValues, effort, &ChatRules::effortKeys, [this](const QString &value) {
        if (m_services.config)
            m_services.config->setClaudeEffortLevel(value);
        refreshToolbar();
        emit effortSelected(value);
    });
    m_effortChip->setVisible(claude);
    // The session chips need a session that is not claude's, while the permission and effort chips
    // need claude, so the two sets are not shown together.
    if (m_sessionChips)
        m_sessionChips->setVisible(!claude && m_hasSession);

    QMenu *menu = m_historyMenu->menu();
    retireActions(menu);
    const QStringList entries = history();
    // Lists the first ten entries at most. The label is a cleaned form made for the menu, while
    // the action holds the full entry, so choosing it puts the whole prompt in the editor in place
    // of the draft.
    for (int i = 0; i < std::min<int>(10, int(entries.size())); ++i) {
        const QString entry = entries.at(i);
        QAction *action = menu->addAction(ApprovalPolicy::clean(entry, 60));
        connect(action, &QAction::triggered, this, [this, entry] {
            m_editor->setPlainText(entry);
            m_editor->moveCursor(QTextCursor::End);
            focusEditor();
        });
    }
    m_historyMenu->setToolTip(L("shell.chat.history"));
    m_historyMenu->setVisible(!entries.isEmpty());
    // Labels and visibility may have changed the row's width, and this queues a new fit.
    refreshHints();
}

void ChatComposerBar::retranslate()
{
    m_editor->setPlaceholderText(L("shell.chat.placeholder"));
    if (auto *hint = m_focusHint->findChild<QLabel *>(QStringLiteral("hintText")))
        hint->setText(L("shell.chat.focusHint"));
    m_stop->setToolTip(L("shell.chat.stop"));
    m_attach->setToolTip(L("shell.chat.attach"));
    m_sendButton->setToolTip(L("shell.chat.send"));
    m_mentions->setToolTip(L("shell.chat.mention"));
    m_warning->retranslate();
    // Said in the old language by the surface; the next send says it again if it still holds.
    m_refusal->hide();
    // Taken as a copy because the next line empties the section. Passing through an empty queue
    // replaces the old rows with ones in the new language, and this class's setQueue then restores
    // the visibility.
    std::vector<ComposerQueuedPrompt> queue = m_queue->queue();
    m_queue->setQueue({});
    setQueue(queue);
    refreshToolbar();
}

// ---- events

void ChatComposerBar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

bool ChatComposerBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Only these four modifiers are compared, so the keypad flag that comes with the numeric
        // Enter key does not get in the way. Ctrl+Shift+Return is not a send.
        const auto mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::ControlModifier) {
            send();
            // Swallows the key, or the editor would also act on it. This holds for an empty draft
            // too, where send does nothing.
            return true;
        }
    }
    if (watched == m_editor->parentWidget() && event->type() == QEvent::Resize)
        refreshHints();
    // A press in the area around the editor puts the cursor in it. Returning false lets the press
    // go on to the widget that was hit.
    if (watched != m_editor && event->type() == QEvent::MouseButtonPress) {
        focusEditor();
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kavrit
