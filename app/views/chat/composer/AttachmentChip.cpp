/*
 * Shows attached files as a row of chips, each with a thumbnail and a shortened name, plus a
 * larger preview after a short rest of the pointer. The row builds its chips from the composer's
 * attachment list and compares again each time that list changes. A chip changes nothing outside
 * itself: it emits requests, which the row turns into removals or into creating and deleting the
 * one preview window. Thumbnails come from a cache shared by the whole process; a widget paints a
 * symbol for the file's kind until the cache's ready signal brings an image under its key.
 */
#include "app/views/chat/composer/AttachmentChip.h"

#include "app/base/L10n.h"
#include "app/services/chat/surface/AttachmentThumbnails.h"
#include "app/services/chat/surface/ChatSurfaceStateStore.h"
#include "app/services/chrome/PopoverPlacement.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/RetiredView.h"
#include "app/platform/SymbolGlyphs.h"
#include "core/chatsurface/ChatRules.h"
#include "core/workspace/ShellLayout.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavrit {
namespace {

namespace T = ThemePalette;

// The font is set here, before callers read fontMetrics(): that is why the name labels are created
// empty and given their elided text afterwards.
QLabel *label(const QString &text, double points, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(T::font(points, weight));
    setTextColour(l, color);
    return l;
}

} // namespace

// Built at the first call and deliberately not deleted, so no cache destructor runs while the
// application is shutting down.
AttachmentThumbnailCache &attachmentThumbnails()
{
    static auto *cache = new AttachmentThumbnailCache;   // lives for the whole run, like the thumbnails it keeps
    return *cache;
}

// ---- thumbnail

AttachmentThumbnail::AttachmentThumbnail(const QString &path, double size, bool preview, QWidget *parent)
    : QWidget(parent), m_size(size), m_preview(preview)
{
    setFixedSize(int(size), int(size));
    // The ready signal reaches each living thumbnail widget, so the key picks out the answer to
    // this widget's own request. A null image is passed over and the symbol stays.
    connect(&attachmentThumbnails(), &AttachmentThumbnailCache::ready, this, [this](const QString &key, const QImage &image) {
        if (key == m_key && !image.isNull()) {
            m_image = image;
            update();
        }
    });
    setPath(path);
}

void AttachmentThumbnail::setPath(const QString &path)
{
    // An empty key means no request has filled it yet, so the constructor's call goes through even
    // for an empty path, which equals the initial m_path.
    if (path == m_path && !m_key.isEmpty())
        return;
    m_path = path;
    m_image = QImage();   // the new file's symbol shows until its thumbnail arrives
    load();
    update();
}

// Asks the cache for this path at the widget's size and pixel ratio. An image already there is
// taken at once; otherwise the one painted later is recognised by m_key, which is handed over by
// pointer for the cache to fill.
void AttachmentThumbnail::load()
{
    const quint64 representations = m_preview ? ChatRules::previewRepresentations : ChatRules::allRepresentations;
    const double scale = devicePixelRatioF();
    if (const auto image = attachmentThumbnails().image(m_path, QSizeF(m_size, m_size), scale, representations, &m_key))
        m_image = *image;
}

// Goes by the file name alone, so the file is not opened and need not exist. "clip.mp4" is
// video/mp4 and gives "film"; "README" has no suffix and gives "doc" before the MIME database is
// asked.
QString AttachmentThumbnail::fallbackSymbol(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.isEmpty())
        return QStringLiteral("doc");
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // Qt answers an unknown suffix with its default type, application/octet-stream, which says
    // nothing about the file's kind.
    if (!type.isValid() || type.isDefault())
        return QStringLiteral("doc");
    const QString name = type.name();
    if (name.startsWith(QStringLiteral("image/")))
        return QStringLiteral("photo");
    if (name.startsWith(QStringLiteral("video/")))
        return QStringLiteral("film");
    if (name.startsWith(QStringLiteral("audio/")))
        return QStringLiteral("waveform");
    // PDF has no top-level MIME group to test by prefix; inherits() also accepts types derived
    // from it.
    if (type.inherits(QStringLiteral("application/pdf")))
        return QStringLiteral("doc.richtext");
    return QStringLiteral("doc");
}

QSize AttachmentThumbnail::sizeHint() const
{
    return {int(m_size), int(m_size)};
}

void AttachmentThumbnail::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_preview)
        p.fillRect(rect(), T::white(0.05));
    if (!m_image.isNull()) {
        // Scales up as well as down and centres the result: a 400 by 200 image in a size of 16
        // becomes 16 by 8, drawn from y = (16 - 8) / 2 = 4.
        QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(m_size, m_size), Qt::KeepAspectRatio);
        const QRectF target(QPointF((m_size - fitted.width()) / 2, (m_size - fitted.height()) / 2), fitted);
        p.drawImage(target, m_image);
        return;
    }
    platform::SymbolGlyphs::paint(p, rect(), fallbackSymbol(m_path), T::textSecondary(), m_preview ? 32 : 12);
}

// ---- chip

AttachmentChip::AttachmentChip(const QString &path, QWidget *parent) : QWidget(parent), m_path(path)
{
    setObjectName(QStringLiteral("attachmentChip"));
    // Without this attribute Qt sends no HoverEnter or HoverLeave, and event() would not see the
    // pointer.
    setAttribute(Qt::WA_Hover);
    setToolTip(path);
    setFixedHeight(28);
    setMaximumWidth(320);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(ShellSpace::m, 0, ShellSpace::m, 0);
    row->setSpacing(ShellSpace::s);
    // The thumbnail and the remove button are both 16 wide and one of them is hidden at any time,
    // so the name does not move when they swap.
    m_thumbnail = new AttachmentThumbnail(path, 16, false, this);
    row->addWidget(m_thumbnail);
    auto *remove = new QToolButton(this);
    remove->setFixedSize(16, 16);
    remove->setAutoRaise(true);
    remove->setText(QStringLiteral("\u2715"));
    remove->setToolTip(L("common.remove"));
    remove->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; font-size: 10px; }")
                              .arg(cssColor(T::textPrimary())));
    // The chip stays hovered while the pointer is over its child button, so only this filter tells
    // it that the pointer is on the button.
    remove->installEventFilter(this);
    remove->hide();
    connect(remove, &QToolButton::clicked, this, [this] {
        // The preview is closed first: the removal can make the row rebuild and block this chip's
        // signals, and a later request to close would be lost.
        emit previewRequested(m_path, false);
        emit removeRequested(m_path);
    });
    m_remove = remove;
    row->addWidget(remove);
    auto *name = label(QString(), 11, QFont::Normal, T::textPrimary(), this);
    // Elided in the middle, so that both the start of the name and its suffix stay readable.
    name->setText(name->fontMetrics().elidedText(QFileInfo(path).fileName(), Qt::ElideMiddle, 260));
    row->addWidget(name);
    m_delay = new QTimer(this);
    m_delay->setSingleShot(true);
    m_delay->setInterval(hoverDelayMs);
    connect(m_delay, &QTimer::timeout, this, [this] {
        if (m_hovering && !m_overRemove)
            emit previewRequested(m_path, true);
    });
}

QSize AttachmentChip::sizeHint() const
{
    return QWidget::sizeHint().boundedTo(QSize(320, 28));
}

void AttachmentChip::setHovering(bool hovering)
{
    m_hovering = hovering;
    m_thumbnail->setVisible(!hovering);
    m_remove->setVisible(hovering);
    update();
}

void AttachmentChip::startDelay()
{
    // Starting a running timer restarts it, so the full 140 ms count from the latest call.
    m_delay->start();
}

bool AttachmentChip::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
        setHovering(true);
        startDelay();
        break;
    case QEvent::HoverLeave:
        setHovering(false);
        m_overRemove = false;
        m_delay->stop();
        // Sent whether or not a preview was opened; the row ignores it unless this path is the one
        // previewed.
        emit previewRequested(m_path, false);
        break;
    case QEvent::Hide:
        // A chip can be hidden while the wait is still running, so the timer is stopped and the
        // preview closed here too.
        m_delay->stop();
        emit previewRequested(m_path, false);
        break;
    default: break;
    }
    return QWidget::event(event);
}

bool AttachmentChip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_remove) {
        if (event->type() == QEvent::Enter) {
            m_overRemove = true;
            m_delay->stop();
            emit previewRequested(m_path, false);
        } else if (event->type() == QEvent::Leave) {
            m_overRemove = false;
            // Going from the button back to the rest of the chip starts the wait over; once the
            // chip itself is left, no new wait begins.
            if (m_hovering)
                startDelay();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AttachmentChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres the border's 1-wide pen on the outermost pixels: at a height of
    // 28 it runs from 0.5 to 27.5 and is not cut off.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ShellRadius::row, ShellRadius::row);
    p.fillPath(path, T::white(m_hovering ? 0.085 : 0.05));
    if (!m_hovering) {
        p.setPen(QPen(T::white(0.07), 1));
        p.drawPath(path);
    }
}

// ---- hover preview

AttachmentHoverPreview::AttachmentHoverPreview(const QString &path, double width, QWidget *parent) : QWidget(parent)
{
    // The row asks for a width of 340: the widget is then 340 by 382 and the thumbnail 324 square,
    // which leaves 58 of the height for the margins and the two text lines.
    setFixedSize(int(width), int(width + 42));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(ShellSpace::m, ShellSpace::m, ShellSpace::m, ShellSpace::m);
    column->setSpacing(0);
    column->addWidget(new AttachmentThumbnail(path, width - 16, true, this));
    auto *name = label(QString(), 13, QFont::DemiBold, T::textPrimary(), this);
    name->setText(name->fontMetrics().elidedText(QFileInfo(path).fileName(), Qt::ElideMiddle, int(width - 24)));
    name->setContentsMargins(ShellSpace::xs, 0, ShellSpace::xs, 0);
    column->addWidget(name);
    auto *type = label(typeDescription(path), 11, QFont::Normal, T::textSecondary(), this);
    type->setContentsMargins(ShellSpace::xs, 0, ShellSpace::xs, 0);
    column->addWidget(type);
    column->addStretch();
}

// Uses the same name-only lookup as the fallback symbol and returns the MIME name, such as
// "image/png", or "file" where the suffix is absent or unknown.
QString AttachmentHoverPreview::typeDescription(const QString &path)
{
    if (QFileInfo(path).suffix().isEmpty())
        return QStringLiteral("file");
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return QStringLiteral("file");
    return type.name();
}

void AttachmentHoverPreview::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), T::raised());
}

// ---- the row

AttachmentsRow::AttachmentsRow(ChatSurfaceComposer *composer, QWidget *parent) : QWidget(parent), m_composer(composer)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(ShellSpace::xl, ShellSpace::xs, ShellSpace::xl, ShellSpace::xs);
    row->setSpacing(ShellSpace::s);
    // The stretch goes in first and chips are inserted ahead of it by index, which packs them to
    // the leading side.
    row->addStretch();
    if (composer)
        connect(composer, &ChatSurfaceComposer::attachmentsChanged, this, &AttachmentsRow::rebuild);
    // The signal reports later changes only, so the attachments already present are shown here.
    // Without a composer the list is empty and the row hides.
    rebuild();
}

QStringList AttachmentsRow::shownPaths() const
{
    QStringList out;
    for (const AttachmentChip *chip : m_chips)
        out << chip->path();
    return out;
}

void AttachmentsRow::rebuild()
{
    const QStringList paths = m_composer ? m_composer->attachments() : QStringList();
    // An unchanged list keeps its chips, with their hover state and images. Visibility is still
    // set, because at the first call an empty list equals the empty row and must hide it.
    if (paths == shownPaths()) {
        setVisible(!paths.isEmpty());
        return;
    }
    auto *row = static_cast<QHBoxLayout *>(layout());
    // A chip whose remove button changed the list is still in its click: it goes on a later turn.
    for (AttachmentChip *chip : std::as_const(m_chips)) {
        // A retired chip still receives events such as Hide; with its signals blocked it can no
        // longer send requests to the row.
        chip->blockSignals(true);
        retireView(chip, row);
    }
    m_chips.clear();
    int index = 0;
    for (const QString &path : paths) {
        auto *chip = new AttachmentChip(path, this);
        m_chips.append(chip);
        connect(chip, &AttachmentChip::removeRequested, this, [this](const QString &p) {
            if (m_composer)
                m_composer->removeAttachment(p);
        });
        connect(chip, &AttachmentChip::previewRequested, this, [this, chip](const QString &p, bool show) {
            if (!show) {
                // Only the path on show may close the preview, so a late request from one chip
                // does not close the preview another chip has just opened.
                if (m_previewed == p) {
                    m_previewed.clear();
                    delete m_preview;
                    m_preview = nullptr;
                }
                return;
            }
            delete m_preview;
            m_previewed = p;
            // The window owns the preview, while Qt::ToolTip makes it a window of its own, so it
            // can reach beyond the chat's edges.
            m_preview = new AttachmentHoverPreview(p, 340, window());
            m_preview->setWindowFlags(Qt::ToolTip);
            popUpBy(m_preview, chip, {PopoverPlacement::Side::above, PopoverPlacement::Align::start, 6});
        });
        row->insertWidget(index++, chip);
    }
    setVisible(!paths.isEmpty());
}

} // namespace kavrit
