/*
 * Builds a fixed-size modal sheet around one plain text editor and moves text between it and the
 * file on disk. The first show, or a save() that comes before it, runs load(), which fills the
 * editor and decides m_readOnly. That flag then drives the editor, the warning, the look of the
 * Save button and whether save() writes. The Save button and the save shortcut both end in save(),
 * which shows a brief label through setSavedFlash() once the write succeeds.
 */
#include "app/views/agents/FileEditorSheet.h"

#include "app/base/L10n.h"
#include "app/views/agents/LauncherKit.h"
#include "app/platform/AtomicFile.h"
#include "core/workspace/ShellLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>

namespace kavrit {
namespace {

using namespace KitColors;

constexpr int savedFlashMs = 1600;


} // namespace

FileEditorSheet::FileEditorSheet(EditableFile file, QWidget *parent) : QDialog(parent), m_file(std::move(file))
{
    // The parameter has been moved from by now, so the body reads m_file.
    setWindowTitle(m_file.title);
    setModal(true);
    setFixedSize(720, 560);
    QPalette p = palette();
    p.setColor(QPalette::Window, background().lighter(112));
    setPalette(p);
    setAutoFillBackground(true);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *header = new QHBoxLayout();
    header->setContentsMargins(18, ShellSpace::l, 18, ShellSpace::l);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(1);
    titles->addWidget(kitLabel(m_file.title, kitFont(15, QFont::DemiBold), primary()));
    titles->addWidget(kitLabel(abbreviatedPath(m_file.path), kitFont(11.5, QFont::Normal, true), secondary()));
    header->addLayout(titles);
    header->addStretch();
    m_saved = kitLabel(L("editor.saved"), kitFont(12, QFont::Medium), success());
    m_saved->setVisible(false);
    header->addWidget(m_saved);
    const QFont closeFont = kitFont(13.5);
    const QString closeText = L("common.close");
    auto *close = new DrawnButton(QSize(QFontMetrics(closeFont).horizontalAdvance(closeText) + 12, 28),
                                  [closeFont, closeText](QPainter &painter, const QRectF &rect, const DrawnButton &) {
                                      painter.setFont(closeFont);
                                      painter.setPen(secondary());
                                      painter.drawText(rect, Qt::AlignCenter, closeText);
                                  });
    close->setFixedSize(close->sizeHint());
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    const QFont saveFont = kitFont(13.5, QFont::DemiBold);
    const QString saveText = L("common.save");
    // The painter captures this and reads m_readOnly at each repaint, so the button changes its
    // look without being rebuilt. Font and text are captured by value because they are locals of
    // the constructor.
    m_save = new DrawnButton(QSize(QFontMetrics(saveFont).horizontalAdvance(saveText) + 28, 30),
                             [this, saveFont, saveText](QPainter &painter, const QRectF &rect, const DrawnButton &) {
                                 paintRounded(painter, rect, rect.height() / 2, m_readOnly ? white(0.08) : accent());
                                 painter.setFont(saveFont);
                                 painter.setPen(m_readOnly ? secondary() : QColor(Qt::black));
                                 painter.drawText(rect, Qt::AlignCenter, saveText);
                             });
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setFixedSize(m_save->sizeHint());
    connect(m_save, &QAbstractButton::clicked, this, &FileEditorSheet::save);
    header->addWidget(m_save);
    // The labels and buttons of the header were made without a parent. Adding the header to the
    // sheet's own layout makes them children of the sheet, which then owns them.
    root->addLayout(header);

    m_warning = kitLabel(L("editor.notUTF8"), kitFont(12, QFont::Medium), amber());
    m_warning->setContentsMargins(18, 0, 18, ShellSpace::m);
    m_warning->setWordWrap(true);
    m_warning->setVisible(false);
    root->addWidget(m_warning);
    auto *line = new QWidget(this);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette lp = line->palette();
    lp.setColor(QPalette::Window, white(0.07));
    line->setPalette(lp);
    root->addWidget(line);

    m_editor = new QPlainTextEdit(this);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(kitFont(13.5, QFont::Normal, true));
    m_editor->document()->setDocumentMargin(12);
    QPalette ep = m_editor->palette();
    ep.setColor(QPalette::Base, background());
    ep.setColor(QPalette::Text, primary());
    m_editor->setPalette(ep);
    root->addWidget(m_editor, 1);

    auto *saveKey = new QShortcut(QKeySequence::Save, this);
    saveKey->setContext(Qt::WindowShortcut);
    connect(saveKey, &QShortcut::activated, this, &FileEditorSheet::save);
}

QString FileEditorSheet::text() const { return m_editor->toPlainText(); }
// Text set before the first load() is replaced by the file's content, so load first.
void FileEditorSheet::setText(const QString &text) { m_editor->setPlainText(text); }

void FileEditorSheet::load()
{
    // Set before reading, so a failed read counts as loaded too and showing the sheet again keeps
    // what is in the editor.
    m_loaded = true;
    m_readOnly = false;
    QString text;
    QFile file(m_file.path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // Stateless makes a sequence cut off at the end of the file an error instead of input to
        // be continued: the bytes "caf" followed by a lone 0xE9 count as not UTF-8.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The conversion runs on this assignment, so hasError() can only be asked afterwards.
        text = decoder.decode(bytes);
        if (decoder.hasError()) {
            // Shown for reading only: saving the lossy decoding would destroy the file.
            m_readOnly = true;
            text = QString::fromUtf8(bytes);
        }
    } else if (QFileInfo::exists(m_file.path)) {
        m_readOnly = true;  // there but unreadable: an empty save would wipe it
    }
    // A file that does not exist gets here with empty text and m_readOnly false, so it can be
    // written and save() creates it.
    m_editor->setPlainText(text);
    m_editor->setReadOnly(m_readOnly);
    m_warning->setVisible(m_readOnly);
    m_save->setEnabled(!m_readOnly);
    // The button's painter depends on m_readOnly, so it is asked to repaint.
    m_save->update();
}

void FileEditorSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_loaded)
        load();
}

bool FileEditorSheet::save()
{
    // Without this, a save before the first show would write an empty editor over an existing
    // file, with m_readOnly not yet decided.
    if (!m_loaded)
        load();
    if (m_readOnly)
        return false;
    QDir().mkpath(QFileInfo(m_file.path).absolutePath());
    if (!platform::writeFileAtomically(m_file.path, text().toUtf8()).ok())
        return false;
    setSavedFlash(true);
    // With this as the context object, the callback is dropped if the sheet is destroyed before
    // the time is up.
    QTimer::singleShot(savedFlashMs, this, [this] { setSavedFlash(false); });
    return true;
}

void FileEditorSheet::setSavedFlash(bool shown)
{
    // The signal marks changes only: a save made while the label is still showing emits nothing.
    if (m_savedFlash == shown)
        return;
    m_savedFlash = shown;
    m_saved->setVisible(shown);
    emit savedFlashChanged(shown);
}

} // namespace kavrit
