/*
 * Shows one project file in a tab and lets the user edit and save it where its mode allows. load
 * reads the file on another thread, applyRead stores the result and rebuildBody makes the widget
 * for the mode; save hands the draft to EditorFiles::write and applyWrite records the outcome.
 * m_text is the text last read or saved, m_draft the text as edited and m_base the bytes behind
 * m_text, so a draft that differs from m_text is unsaved. The draft keeps the file's line endings,
 * while the editor holds line feeds only. rebuildBody sets at most one of the editor, preview,
 * source and SVG pointers, which tells what is on screen.
 */
#include "app/views/editor/EditorSurfaceView.h"

#include "app/base/L10n.h"
#include "app/base/StoredBool.h"
#include "app/base/WhenReady.h"
#include "app/services/chrome/Theme.h"
#include "app/views/docs/SourceViewer.h"
#include "app/views/editor/MarkdownPreview.h"
#include "app/views/editor/MediaPreview.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/kit/RetiredView.h"
#include "app/views/kit/ShellKit.h"
#include "core/docs/MarkdownBlocks.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace kavrit {
namespace {

const QString wrapKey = QStringLiteral("editor.wrap");

QPushButton *plainAction(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(ThemePalette::bodyFont());
    // A flat button may still be drawn by the style while pressed. The stylesheet drops border and
    // background in every state and leaves only the accent text.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }")
                              .arg(cssColor(ThemePalette::accent())));
    return button;
}

// The two equal stretches share the spare height, and the content keeps its own size. The layout
// makes the content a child of the box, so it is deleted with the box.
QWidget *centred(QWidget *content, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->addStretch(1);
    column->addWidget(content, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

} // namespace

bool EditorSurfaceView::wrapSetting()
{
    // Lines wrap until the user has stored another choice.
    return switchSetting(wrapKey, true);
}

void EditorSurfaceView::setWrapSetting(bool wraps)
{
    // Views made later read this in their constructor; a view already open keeps its own m_wraps.
    QSettings().setValue(wrapKey, wraps);
}

EditorSurfaceView::EditorSurfaceView(std::unique_ptr<EditorSurfaceHost> host, const std::optional<QString> &path,
                                     QWidget *parent)
    : QWidget(parent), m_host(std::move(host)), m_path(path), m_wraps(wrapSetting()), m_pathLabel(new QLabel(this)),
      m_modeSlot(new QWidget(this)), m_readOnly(new QLabel(this)), m_errorStrip(new InlineErrorStrip(QString(), QString(), this)),
      m_bodySlot(new QWidget(this)), m_previewTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("editorSurface"));
    // The editor's base is transparent, so this fill is the background behind its text.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ThemePalette::inset());
    setPalette(palette);

    auto *toolbar = new QWidget(this);
    toolbar->setFixedHeight(28);
    auto *row = new QHBoxLayout(toolbar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(6);
    m_pathLabel->setObjectName(QStringLiteral("editorPath"));
    m_pathLabel->setFont(ThemePalette::headlineFont());
    m_pathLabel->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(ThemePalette::textPrimary())));
    // The label's text is cut to the label's width, so its width must not depend on the text in
    // turn: a long path would otherwise keep the toolbar from shrinking. The minimum of 40 matches
    // the floor in updateToolbar.
    m_pathLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_pathLabel->setMinimumWidth(40);
    auto *modeRow = new QHBoxLayout(m_modeSlot);
    modeRow->setContentsMargins(0, 0, 0, 0);
    m_readOnly->setFont(ThemePalette::font(10.5, QFont::Medium, ThemePalette::Design::monospaced));
    m_readOnly->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(ThemePalette::textSecondary())));
    m_saveButton = new IconButton(QStringLiteral("square.and.arrow.down"), QString(), false, 22, toolbar);
    m_copyButton = new IconButton(QStringLiteral("doc.on.doc"), QString(), false, 22, toolbar);
    m_wrapButton = new IconButton(QString(), QString(), false, 22, toolbar);
    m_reloadButton = new IconButton(QStringLiteral("arrow.clockwise"), QString(), false, 22, toolbar);
    m_openButton = new IconButton(QStringLiteral("arrow.up.forward.square"), QString(), false, 22, toolbar);
    row->addWidget(m_pathLabel, 1);
    row->addWidget(m_modeSlot);
    row->addWidget(m_readOnly);
    row->addSpacing(4);
    for (IconButton *button : {m_saveButton, m_copyButton, m_wrapButton, m_reloadButton, m_openButton})
        row->addWidget(button);
    connect(m_saveButton, &IconButton::clicked, this, &EditorSurfaceView::save);
    connect(m_copyButton, &IconButton::clicked, this, &EditorSurfaceView::copyContents);
    connect(m_wrapButton, &IconButton::clicked, this, &EditorSurfaceView::toggleWrap);
    connect(m_reloadButton, &IconButton::clicked, this, &EditorSurfaceView::load);
    connect(m_openButton, &IconButton::clicked, this, &EditorSurfaceView::openExternally);

    auto *rule = new QWidget(this);
    rule->setFixedHeight(1);
    rule->setAttribute(Qt::WA_StyledBackground);
    rule->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(ThemePalette::divider())));

    auto *bodyColumn = new QVBoxLayout(m_bodySlot);
    bodyColumn->setContentsMargins(0, 0, 0, 0);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(toolbar);
    column->addWidget(rule);
    column->addWidget(m_errorStrip);
    column->addWidget(m_bodySlot, 1);

    // The preview follows the edits, a moment after the typing stops.
    m_previewTimer->setSingleShot(true);
    // Each start begins the wait again: edits at 0, 100 and 200 ms cause one parse, at 350 ms.
    m_previewTimer->setInterval(150);
    connect(m_previewTimer, &QTimer::timeout, this, &EditorSurfaceView::refreshPreview);

    // The body comes before the read, so the slot is filled while load works on another thread.
    // load then puts up the spinner, or the empty state when the path leads nowhere.
    retranslate();
    rebuildBody();
    load();
}

// The base goes along with the two texts, so that after the draft is restored a save still notices
// a file that changed in between. Without a mode there is nothing read to keep a draft for.
EditorSurfaceView::~EditorSurfaceView()
{
    // Edits outlive the view: the tab may be shown again.
    if (m_host && m_mode && m_draft != m_text)
        m_host->keepDraft({m_text, m_draft, m_base});
}

std::optional<QString> EditorSurfaceView::filePath() const
{
    return fileLocation();
}

// An absolute path is used as it is, with or without a base folder; a relative one is joined to
// the base and cleaned. With base /work/app, "src/../a.txt" becomes /work/app/a.txt, and
// "/etc/hosts" stays unchanged.
std::optional<QString> EditorSurfaceView::fileLocation() const
{
    if (!m_path || m_path->isEmpty())
        return std::nullopt;
    const QString base = m_host ? m_host->baseFolder() : QString();
    // An empty QDir stands for the current directory, so without this test a relative path would
    // be looked up in whatever folder the process runs in.
    if (base.isEmpty() && QDir::isRelativePath(*m_path))
        return std::nullopt;
    return QDir::cleanPath(QDir(base).filePath(*m_path));
}

// False until a read has set the mode. save and the Save button both depend on it, and applyRead
// restores a kept draft only when it holds.
bool EditorSurfaceView::isEditable() const
{
    if (!m_mode)
        return false;
    return m_mode->kind == FileOpenMode::Kind::editableText || m_mode->editable();
}

void EditorSurfaceView::load()
{
    m_saveError.reset();
    // The next save compares the file with the base again, instead of replacing it
    // unconditionally.
    m_changedOnDisk = false;
    m_loading = true;
    m_missing = false;
    // Raised before the early return too, so a read still running cannot fill a view that has lost
    // its location. If read 5 is under way when a reload raises the counter to 6, the result of 5
    // is dropped.
    const quint64 generation = ++m_readGeneration;
    const auto location = fileLocation();
    if (!location) {
        m_mode.reset();
        m_loading = false;
        rebuildBody();
        return;
    }
    // On a reload the old body stays up until the result arrives; only a view without a mode gets
    // the spinner.
    if (!m_mode)
        rebuildBody();   // the spinner
    updateErrorStrip();
    const QString path = *m_path;
    // The work runs on another thread, so it holds its own copies of both paths and touches no
    // member. The location is what gets opened, the path as given helps to choose the mode.
    whenReady(QtConcurrent::run([location = *location, path] { return EditorFiles::read(location, path); }), this,
              [this, generation](const std::optional<EditorFiles::Read> &read) {
                  // Only the latest reload applies.
                  if (generation == m_readGeneration)
                      applyRead(read);
              });
}

void EditorSurfaceView::applyRead(const std::optional<EditorFiles::Read> &read)
{
    m_loading = false;
    if (read) {
        // Has to be set before isEditable is asked below, because that reads the new mode.
        m_mode = read->mode;
        m_text = read->text;
        // Text and draft start equal, which is what marks the file as having no unsaved edits.
        m_draft = read->text;
        m_base = read->bytes;
        m_byteCount = read->byteCount;
        m_readOnlyText = read->readOnly;
        m_crlf = read->crlf;
        // Edits kept while the tab was not shown come back over the file they were made on.
        if (const auto kept = m_host ? m_host->takeDraft() : std::nullopt; kept && isEditable()) {
            m_text = kept->text;
            m_draft = kept->draft;
            // The base the edits started from replaces the one just read. If the file changed
            // while the tab was closed, the next save finds other bytes on disk and reports that
            // instead of writing over them.
            m_base = kept->base;
        }
    } else {
        // Emptying text and draft together leaves them equal, so nothing counts as unsaved and the
        // destructor keeps no draft. Missing files and files that cannot be opened both end here.
        m_mode.reset();
        m_text.clear();
        m_draft.clear();
        m_base.clear();
        m_byteCount = 0;
        m_readOnlyText = false;
        m_crlf = false;
        m_missing = true;
    }
    rebuildBody();
}

void EditorSurfaceView::save()
{
    const auto location = fileLocation();
    // One write at a time: a second save while the first is running is ignored, and the later
    // edits stay unsaved until save is called again.
    if (!location || !isEditable() || m_draft == m_text || m_saving)
        return;
    // A copy, because typing may go on during the write. If "ab" is being written when the draft
    // becomes "abc", applyWrite sets m_text to "ab" and the Save button stays for the rest.
    const QString written = m_draft;
    // Normally the file must still hold the base bytes, and an empty base means it must still be
    // empty. After a report of a change, saving again passes no bytes, so write skips the
    // comparison and replaces the file.
    const std::optional<QByteArray> expected = m_changedOnDisk ? std::nullopt : std::optional<QByteArray>(m_base);
    m_saving = true;
    whenReady(QtConcurrent::run(
                  [written, location = *location, expected] { return EditorFiles::write(written, location, expected); }),
              this, [this, written](const EditorFiles::Write &result) { applyWrite(written, result); });
}

void EditorSurfaceView::applyWrite(const QString &written, const EditorFiles::Write &result)
{
    m_saving = false;
    switch (result.status) {
    case EditorFiles::Write::Status::written:
        m_text = written;
        // The next save compares with what this one wrote; with the old base it would take the
        // view's own write for a change made elsewhere.
        m_base = result.bytes;
        m_saveError.reset();
        m_changedOnDisk = false;
        break;
    case EditorFiles::Write::Status::changedOnDisk:
        // Not saved over: saving again replaces it, a refresh loads it.
        m_changedOnDisk = true;
        // Only marks that the save did not happen. updateErrorStrip looks at m_changedOnDisk
        // first, so this empty text is not shown.
        m_saveError = QString();
        break;
    case EditorFiles::Write::Status::failed:
        // Text and base stay as they were, so the edits still count as unsaved and the save can be
        // repeated.
        m_saveError = result.error;
        break;
    }
    updateErrorStrip();
    updateToolbar();
}

// Takes edits from the editor's textChanged as well as drafts set by other code. The draft is in
// the file's own line endings, not the editor's.
void EditorSurfaceView::setDraft(const QString &draft)
{
    if (draft == m_draft)
        return;
    const QString old = m_draft;
    m_draft = draft;
    // When the edit came from the editor, its text already equals the draft and must not be set
    // again: that would lose the cursor and the undo history on every key.
    if (m_editor && editorText() != draft) {
        // Without the blocker, filling the editor would emit textChanged and enter setDraft a
        // second time.
        const QSignalBlocker block(m_editor);
        m_editor->setPlainText(shownInEditor(draft));
    }
    // The first edit makes a preview tab a tab of its own.
    if (old == m_text && draft != m_text && m_host)
        m_host->pinSurface();
    // Parsing waits for the timer, so a run of quick edits costs one parse.
    if (m_preview)
        m_previewTimer->start();
    updateToolbar();
}

QString EditorSurfaceView::shownInEditor(QString text) const
{
    // Works on its own copy of the text. m_crlf is set only when every line break is a pair, so
    // editorText can undo this exactly: "a\r\nb" is shown as "a\nb" and read back as "a\r\nb".
    return m_crlf ? text.replace(QLatin1String("\r\n"), QLatin1String("\n")) : text;
}

QString EditorSurfaceView::editorText() const
{
    // The raw text: the plain text would turn no-break spaces into spaces.
    QString text = m_editor->document()->toRawText();
    // Raw text has a paragraph separator between blocks. A file that contains that character
    // itself is opened read-only by EditorFiles::read, so here each one stands for a line break.
    text.replace(QChar::ParagraphSeparator, u'\n');
    return m_crlf ? text.replace(u'\n', QLatin1String("\r\n")) : text;
}

void EditorSurfaceView::copyContents() const
{
    // The whole draft, unsaved edits included, with the line endings of the file.
    QApplication::clipboard()->setText(m_draft);
}

// The body on screen is changed in place instead of rebuilt, so an editor keeps its cursor, its
// undo history and its unsaved text.
void EditorSurfaceView::toggleWrap()
{
    m_wraps = !m_wraps;
    setWrapSetting(m_wraps);
    if (m_editor)
        m_editor->setLineWrapMode(m_wraps ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    if (m_sourceViewer)
        m_sourceViewer->setWraps(m_wraps);
    if (m_svg)
        m_svg->setWraps(m_wraps);
    updateToolbar();
}

void EditorSurfaceView::setShowingSource(bool source)
{
    // Rebuilding makes a new editor, so choosing the side already shown must not cost the cursor
    // and the undo history.
    if (source == m_showingSource)
        return;
    m_showingSource = source;
    // The two sides are different widgets. The draft carries the text across, so unsaved edits
    // appear in the preview and are back when the source returns.
    rebuildBody();
}

void EditorSurfaceView::setSvgPresentation(SVGPresentation presentation)
{
    // Remembered even when no SVG is on screen, since rebuildBody hands it to the next one. Unlike
    // the markdown switch, this changes the existing surface without a rebuild.
    m_svgPresentation = presentation;
    if (m_svg)
        m_svg->setPresentation(presentation);
}

void EditorSurfaceView::refreshPreview()
{
    // Parses the draft, not the saved text, so the preview shows unsaved edits.
    if (m_preview)
        m_preview->setBlocks(MarkdownBlocks::parse(m_draft));
}

// Builds a row of segments of which one is checked. The callback gets the position of the clicked
// key in the list, so the order of the keys is part of its meaning.
QWidget *EditorSurfaceView::makeModeSwitch(const QStringList &keys, int current, const std::function<void(int)> &chosen,
                                           int width)
{
    auto *box = new QWidget(m_modeSlot);
    box->setObjectName(QStringLiteral("editorModeSwitch"));
    box->setFixedSize(width, 22);
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#editorModeSwitch { background: %1; border-radius: 6px; }"
                                      "QPushButton { color: %2; border: none; border-radius: 5px; background: transparent; }"
                                      "QPushButton:checked { color: %3; background: %4; }")
                           .arg(cssColor(ThemePalette::controlFill()), cssColor(ThemePalette::textSecondary()),
                                cssColor(ThemePalette::textPrimary()), cssColor(ThemePalette::track())));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    auto *group = new QButtonGroup(box);
    for (int i = 0; i < keys.size(); ++i) {
        auto *segment = new QPushButton(L10n::shared().text(keys.at(i)), box);
        // Kept on the button so that retranslate can look the text up again in another language.
        segment->setProperty("l10nKey", keys.at(i));
        segment->setCheckable(true);
        segment->setChecked(i == current);
        segment->setFont(ThemePalette::captionFont());
        segment->setCursor(Qt::PointingHandCursor);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        group->addButton(segment, i);
        row->addWidget(segment);
    }
    group->setExclusive(true);
    // idClicked comes from clicks and not from setChecked, so marking the current segment above
    // does not call back. The callback is captured by value because the reference ends with this
    // call.
    connect(group, &QButtonGroup::idClicked, this, [chosen](int id) { chosen(id); });
    return box;
}

// Replaces the body and the mode switch from the current state: the mode, whether a read is
// running and which side of a markdown file is chosen. Text is taken from m_draft, so a rebuild
// loses no edits.
void EditorSurfaceView::rebuildBody()
{
    using K = FileOpenMode::Kind;
    if (m_body) {
        m_body->hide();
        // Deleted on a later turn of the event loop, so a body that is still handling an event is
        // not destroyed under it. Hiding takes it off the screen at once.
        m_body->deleteLater();
    }
    // Cleared together before any branch runs, so no method can reach into the body on its way
    // out.
    m_body = nullptr;
    m_editor = nullptr;
    m_preview = nullptr;
    m_sourceViewer = nullptr;
    m_svg = nullptr;
    // A refresh still waiting was meant for the old preview; a new one is parsed from the draft
    // below.
    m_previewTimer->stop();
    const auto location = fileLocation();
    if (!m_mode) {
        // No mode means that either a read is running or there is nothing to show. The explanation
        // is added only after a read has failed, not when the path gave no location.
        if (m_loading) {
            auto *spinner = new QProgressBar;
            spinner->setRange(0, 0);
            spinner->setTextVisible(false);
            spinner->setFixedSize(48, 4);
            m_body = centred(spinner, m_bodySlot);
        } else {
            m_body = new EmptyStateBlock(QStringLiteral("doc"), L("shell.editor.missing.title"),
                                         m_missing ? L("shell.editor.missing.body") : QString(), 380, nullptr, m_bodySlot);
        }
    } else if (m_mode->kind == K::editableText || (m_mode->kind == K::markdown && m_mode->editable() && m_showingSource)) {
        m_editor = new QPlainTextEdit(m_bodySlot);
        m_editor->setObjectName(QStringLiteral("editorText"));
        m_editor->setFrameShape(QFrame::NoFrame);
        m_editor->setFont(ThemePalette::font(11.5, QFont::Normal, ThemePalette::Design::monospaced));
        QPalette palette = m_editor->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, ThemePalette::textPrimary());
        m_editor->setPalette(palette);
        m_editor->viewport()->setAutoFillBackground(false);
        m_editor->document()->setDocumentMargin(8);
        m_editor->setLineWrapMode(m_wraps ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        // Filled before the signal is connected, so the first text does not count as an edit.
        m_editor->setPlainText(shownInEditor(m_draft));
        connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { setDraft(editorText()); });
        m_body = m_editor;
    } else if (m_mode->kind == K::markdown && m_showingSource) {
        // Markdown that may not be edited: its source gets the read-only viewer, while editable
        // markdown took the editor branch above.
        m_body = m_sourceViewer = new SourceViewer(m_draft, CodeLanguage::markdown, m_wraps, m_bodySlot);
    } else if (m_mode->kind == K::markdown) {
        m_body = m_preview = new MarkdownPreview(m_bodySlot);
        m_preview->setBlocks(MarkdownBlocks::parse(m_draft));
    } else if (m_mode->kind == K::source) {
        m_body = m_sourceViewer = new SourceViewer(m_draft, m_mode->language, m_wraps, m_bodySlot);
    } else if (m_mode->kind == K::svg && location) {
        // An SVG whose source is not readable is passed without text.
        m_body = m_svg = new SvgPreviewSurface(*location,
                                               m_mode->sourceReadable() ? std::optional<QString>(m_draft) : std::nullopt,
                                               m_svgPresentation, m_wraps, m_bodySlot);
    } else if (m_mode->kind == K::media && location) {
        m_body = new MediaPreview(m_mode->media, *location, m_byteCount, m_bodySlot);
    } else if (m_mode->kind == K::tooLarge) {
        // Made without a parent because the block that receives it does not exist yet.
        auto *open = plainAction(L("shell.files.openInEditor"), nullptr);
        connect(open, &QPushButton::clicked, this, &EditorSurfaceView::openExternally);
        // Whole mebibytes, rounded down: 5,767,168 bytes are 5.5 and show as 5.
        const QString body = L10n::format(L("shell.editor.tooLarge.body"), {int(m_mode->bytes / 1'048'576)});
        m_body = new EmptyStateBlock(QStringLiteral("doc.badge.ellipsis"), L("shell.editor.tooLarge.title"), body, 380, open,
                                     m_bodySlot);
    } else if (m_mode->kind == K::binary) {
        auto *reveal = plainAction(L("shell.files.revealInFinder"), nullptr);
        connect(reveal, &QPushButton::clicked, this, &EditorSurfaceView::revealInFileManager);
        m_body = new EmptyStateBlock(QStringLiteral("doc.zipper"), L("shell.editor.binary.title"),
                                     L("shell.editor.binary.body"), 380, reveal, m_bodySlot);
    } else {
        // Catches what no branch above took, such as an SVG or media file without a location, so
        // the lines below have a body to add.
        m_body = new QWidget(m_bodySlot);
    }
    m_bodySlot->layout()->addWidget(m_body);
    m_body->show();

    // The mode control belongs to the mode. Its own segment may have asked for this body: it
    // goes on a later turn, as the body does.
    retireView(m_modeSwitch, m_modeSlot->layout());
    // Cleared because not every mode has a switch, and retranslate must not reach the retired one.
    m_modeSwitch = nullptr;
    if (m_mode && m_mode->kind == K::markdown) {
        m_modeSwitch = makeModeSwitch({QStringLiteral("shell.editor.preview"), QStringLiteral("shell.editor.source")},
                                      m_showingSource ? 1 : 0, [this](int id) { setShowingSource(id == 1); }, 150);
    } else if (m_mode && m_mode->sourceReadable()) {
        // The presentation is cast to the checked position and the clicked position is cast back,
        // so these keys must follow the order of the SVGPresentation values, counted from 0.
        m_modeSwitch = makeModeSwitch(
            {QStringLiteral("shell.editor.split"), QStringLiteral("shell.editor.preview"), QStringLiteral("shell.editor.source")},
            int(m_svgPresentation), [this](int id) { setSvgPresentation(SVGPresentation(id)); }, 220);
    }
    if (m_modeSwitch)
        m_modeSlot->layout()->addWidget(m_modeSwitch);
    // An empty slot is hidden so that it takes no room in the toolbar.
    m_modeSlot->setVisible(m_modeSwitch != nullptr);
    updateErrorStrip();
    updateToolbar();
}

void EditorSurfaceView::updateToolbar()
{
    using K = FileOpenMode::Kind;
    // Cutting in the middle keeps both the first folders and the file name readable; the tooltip
    // has the full path.
    m_pathLabel->setText(m_pathLabel->fontMetrics().elidedText(m_path.value_or(QString()), Qt::ElideMiddle,
                                                               std::max(m_pathLabel->width(), 40)));
    m_pathLabel->setToolTip(m_path.value_or(QString()));
    // EditorFiles::read also gives this kind to text that would not save back byte for byte.
    m_readOnly->setVisible(m_mode && m_mode->kind == K::source);
    const bool hasText = m_mode
                         && (m_mode->kind == K::markdown || m_mode->kind == K::source || m_mode->sourceReadable()
                             || m_mode->kind == K::editableText);
    // Compares the texts rather than noting that a key was pressed, so typing a letter and
    // deleting it hides the button again.
    m_saveButton->setVisible(m_draft != m_text && isEditable());
    m_copyButton->setVisible(hasText);
    m_wrapButton->setVisible(hasText);
    m_wrapButton->setSymbol(m_wraps ? QStringLiteral("text.alignleft") : QStringLiteral("arrow.left.and.right"));
}

void EditorSurfaceView::updateErrorStrip()
{
    // Tested first because applyWrite sets an empty m_saveError as well in this case; the other
    // order would announce a failed save without a reason.
    if (m_changedOnDisk) {
        m_errorStrip->setError(L("shell.editor.changedOnDisk"), m_path.value_or(QString()));
        m_errorStrip->show();
    } else if (m_saveError) {
        m_errorStrip->setError(L("shell.editor.saveFailed"), *m_saveError);
        m_errorStrip->show();
    } else {
        m_errorStrip->hide();
    }
}

void EditorSurfaceView::openExternally() const
{
    // The other program sees the file as it is on disk; unsaved edits are not written first.
    // fromLocalFile escapes the path, so a # in a file name is not taken for the start of a
    // fragment.
    if (const auto location = fileLocation())
        QDesktopServices::openUrl(QUrl::fromLocalFile(*location));
}

void EditorSurfaceView::revealInFileManager() const
{
    // The desktop has no portable "select this file": its folder opens.
    if (const auto location = fileLocation())
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(*location).absolutePath()));
}

void EditorSurfaceView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void EditorSurfaceView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateToolbar();   // the path is elided to the new width
}

// Sets the texts that stay for the life of the view, so the constructor calls it too. An editor or
// a preview is not rebuilt for a new language, which keeps the cursor and the undo history.
void EditorSurfaceView::retranslate()
{
    m_readOnly->setText(L("shell.editor.readOnly"));
    m_saveButton->setToolTip(L("shell.editor.save"));
    m_copyButton->setToolTip(L("shell.editor.copy"));
    m_wrapButton->setToolTip(L("diff.wrap"));
    m_reloadButton->setToolTip(L("shell.files.refresh"));
    m_openButton->setToolTip(L("shell.files.openInEditor"));
    if (m_modeSwitch)
        for (auto *segment : m_modeSwitch->findChildren<QPushButton *>())
            segment->setText(L10n::shared().text(segment->property("l10nKey").toString()));
    // State blocks hold only texts: they are made again in the new language.
    if (!m_editor && !m_preview && !m_sourceViewer && !m_svg && m_body && qobject_cast<EmptyStateBlock *>(m_body))
        rebuildBody();
    // The strip holds finished text, so a message on screen has to be set again in the new
    // language.
    updateErrorStrip();
}

} // namespace kavrit
