/*
 * Mirrors the board's notices as a column of rows. NoticeStrip::sync is the single path: the
 * board's change signal, a language change and the constructor all run it, and it creates,
 * reorders, refills and drops rows until m_rows matches the board. A row never removes itself; its
 * dismiss button only emits its id, which the strip wires to the board, and the row goes at a sync
 * that no longer finds the notice. Each row translates its own button texts, while the notice text
 * comes in through present.
 */
#include "app/views/kit/NoticeStrip.h"

#include "app/base/L10n.h"
#include "app/base/NoticeBoard.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/Pressable.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"
#include "core/workspace/ShellLayout.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace kavrit {

using namespace ThemePalette;

namespace {

// Layout margins take whole pixels; the fraction is cut, not rounded, so 7.9 gives 7.
int px(double points) { return static_cast<int>(points); }

// The warning glyph at the row's start.
class NoticeGlyph : public QWidget {
public:
    explicit NoticeGlyph(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(16, 16);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        platform::SymbolGlyphs::paint(p, rect(), QStringLiteral("exclamationmark.triangle"), warning(), 12);
    }
};

// A text button with a faint fill.
class NoticeButton : public Pressable {
public:
    // Takes over the label, which NoticeRow makes without a parent. The label ignores the mouse so
    // that presses on the text reach the Pressable underneath.
    NoticeButton(QLabel *label, QWidget *parent) : Pressable(parent)
    {
        auto *fill = new QHBoxLayout(this);
        fill->setContentsMargins(px(ShellSpace::m), px(ShellSpace::xxs), px(ShellSpace::m), px(ShellSpace::xxs));
        label->setParent(this);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        fill->addWidget(label);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isPressed() ? controlPressed() : underMouse() ? controlHover() : controlFill());
        p.drawRoundedRect(QRectF(rect()), ShellRadius::chip, ShellRadius::chip);
    }
};

} // namespace

// ---- NoticeRow ------------------------------------------------------------------------------

NoticeRow::NoticeRow(const QString &id, QWidget *parent)
    : QWidget(parent), m_id(id), m_text(new QLabel(this)), m_folderLabel(new QLabel)
{
    setObjectName(QStringLiteral("noticeRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(px(ShellSpace::l), px(ShellSpace::s), px(ShellSpace::s), px(ShellSpace::s));
    row->setSpacing(px(ShellSpace::m));
    row->addWidget(new NoticeGlyph(this), 0, Qt::AlignTop);
    m_text->setObjectName(QStringLiteral("noticeText"));
    m_text->setFont(bodyFont());
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColour(m_text, textPrimary());
    row->addWidget(m_text, 1);
    m_folderLabel->setFont(captionFont());
    setTextColour(m_folderLabel, textPrimary());
    auto *folder = new NoticeButton(m_folderLabel, this);
    folder->setObjectName(QStringLiteral("noticeOpenFolder"));
    connect(folder, &Pressable::clicked, this, &NoticeRow::openFolder);
    m_folder = folder;
    row->addWidget(folder, 0, Qt::AlignVCenter);
    auto *dismiss = new IconButton(QStringLiteral("xmark"), HelpKey("notice.dismiss"), false, 20, this);
    dismiss->setObjectName(QStringLiteral("noticeDismiss"));
    connect(dismiss, &IconButton::clicked, this, [this] { emit dismissed(m_id); });
    m_dismiss = dismiss;
    row->addWidget(dismiss, 0, Qt::AlignVCenter);
    retranslate();
    connect(&L10n::shared(), &L10n::languageChanged, this, &NoticeRow::retranslate);
}

void NoticeRow::present(const QString &text, const QString &file)
{
    m_text->setText(text);
    m_file = file;
    // sync calls present again on rows it keeps, so the button can go and come back as the notice
    // loses or gains a file.
    m_folder->setVisible(!file.isEmpty());
    QWidget::show();
}

QString NoticeRow::text() const { return m_text->text(); }

void NoticeRow::openFolder() const
{
    // openFolder is public and can be called while the button is hidden, hence the check. For
    // /a/b/log.txt the folder opened is /a/b.
    if (!m_file.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(m_file).absolutePath()));
}

void NoticeRow::retranslate()
{
    m_folderLabel->setText(L("notice.openFolder"));
    m_dismiss->setToolTip(L("notice.dismiss"));
}

void NoticeRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side keeps the whole 1-pixel border inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(withOpacity(warning(), 0.35), 1));
    p.setBrush(withOpacity(warning(), 0.1));
    p.drawRoundedRect(box, ShellRadius::panel, ShellRadius::panel);
}

// ---- NoticeStrip ----------------------------------------------------------------------------

NoticeStrip::NoticeStrip(NoticeBoard &board, QWidget *parent)
    : QWidget(parent), m_board(board), m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("noticeStrip"));
    m_column->setContentsMargins(px(ShellSpace::m), px(ShellSpace::m), px(ShellSpace::m), 0);
    m_column->setSpacing(px(ShellSpace::xs));
    connect(&m_board, &NoticeBoard::changed, this, &NoticeStrip::sync);
    // Texts are looked up again in the new language.
    connect(&L10n::shared(), &L10n::languageChanged, this, &NoticeStrip::sync);
    sync();
}

void NoticeStrip::setTitlebarInsets(double leading, double trailing)
{
    // An inset smaller than the strip's margin has no effect: with a margin of 12, 80 gives 80 and
    // 5 gives 12.
    const int margin = px(ShellSpace::m);
    m_column->setContentsMargins(std::max(px(leading), margin), margin, std::max(px(trailing), margin), 0);
}

void NoticeStrip::sync()
{
    QSet<QString> live;
    int index = 0;
    for (const Notice &notice : m_board.notices()) {
        live.insert(notice.id);
        NoticeRow *row = m_rows.value(notice.id);
        if (!row) {
            row = new NoticeRow(notice.id, this);
            connect(row, &NoticeRow::dismissed, &m_board, &NoticeBoard::dismiss);
            m_rows.insert(notice.id, row);
        }
        // Puts the row at its notice's place; on a new row the removal does nothing. With rows A,
        // B and a board of C, A, the column becomes C, A, B: live rows fill the front in board
        // order and stale ones are pushed behind them, to be dropped below.
        m_column->removeWidget(row);
        m_column->insertWidget(index++, row);
        row->present(notice.text(), notice.file);
    }
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (live.contains(it.key())) {
            ++it;
            continue;
        }
        // sync may be running inside this row's own dismissed signal, so the row must outlive the
        // call: it is hidden now, which frees its place in the column, and deleted from the event
        // loop. Erasing the entry keeps row() from handing out a dying row.
        it.value()->deleteLater();
        it.value()->hide();
        it = m_rows.erase(it);
    }
    setVisible(!m_rows.isEmpty());
}

} // namespace kavrit
