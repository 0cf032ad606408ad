/*
 * Paints the folder and file rows of a change list, with their line counts, and builds the dialog
 * that asks before changes are discarded. Rows are drawn by hand from values given at
 * construction: the right edge holds marks of known width, and the name gets the room that is
 * left, shortened in the middle. While the pointer is on a file row, its letter and counts give
 * way to the stage and discard buttons. Rows and dialog change nothing in the repository
 * themselves; they emit signals and leave the work to the receiver.
 */
#include "app/views/changes/ChangeRows.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavrit {

using namespace ThemePalette;

namespace {

// Each level adds 12 to a base of 8, so depth 2 starts at 32. Folder and file rows both use it,
// which keeps their left edges in step.
double indentOf(int depth) { return 12.0 * depth + 8; }

// Section -1 counts from the end: "a/b.txt" gives "b.txt", a path without a slash comes back
// whole, and one ending in a slash gives an empty string.
QString lastComponent(const QString &path) { return path.section(u'/', -1); }

} // namespace

// --- DeltaCounts --------------------------------------------------------------------------

DeltaCounts::DeltaCounts(qint64 additions, qint64 deletions, QWidget *parent)
    : QWidget(parent), m_additions(additions), m_deletions(deletions)
{
    // The counts lie on top of a clickable row, so clicks and pointer moves have to pass through
    // to it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DeltaCounts::setCounts(qint64 additions, qint64 deletions)
{
    m_additions = additions;
    m_deletions = deletions;
    // This reaches layouts only. A parent that places the widget by hand, as ChangeFileRow does,
    // reads the new size at its next resize.
    updateGeometry();
    update();
}

// Counts below 1 are left out: 3 and 0 give "+3", 3 and 2 give "+3 -2", two zeros give an empty
// string.
QString DeltaCounts::text() const
{
    QStringList parts;
    if (m_additions >= 1)
        parts << QStringLiteral("+%1").arg(m_additions);
    if (m_deletions >= 1)
        parts << QStringLiteral("-%1").arg(m_deletions);
    return parts.join(u' ');
}

QSize DeltaCounts::sizeHint() const
{
    const QFontMetricsF metrics(monoFont());
    double width = 0;
    if (m_additions >= 1)
        width += metrics.horizontalAdvance(QStringLiteral("+%1").arg(m_additions));
    // The gap of 4 counts only when additions stand before it. paintEvent steps by the same
    // amount, so change both together or the deletions no longer fit the width.
    if (m_deletions >= 1)
        width += (width > 0 ? 4 : 0) + metrics.horizontalAdvance(QStringLiteral("-%1").arg(m_deletions));
    // Rounded up, since cutting off a fraction of a pixel could clip the last digit.
    return {int(std::ceil(width)), int(std::ceil(metrics.height()))};
}

void DeltaCounts::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(monoFont());
    double x = 0;
    if (m_additions >= 1) {
        const QString t = QStringLiteral("+%1").arg(m_additions);
        p.setPen(green());
        p.drawText(QRectF(x, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, t);
        x += QFontMetricsF(monoFont()).horizontalAdvance(t) + 4;
    }
    if (m_deletions >= 1) {
        p.setPen(red());
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("-%1").arg(m_deletions));
    }
}

// --- kinds --------------------------------------------------------------------------------

QString ChangeKinds::letter(GitChange::Kind kind)
{
    switch (kind) {
    case GitChange::Kind::modified: return QStringLiteral("M");
    case GitChange::Kind::added: return QStringLiteral("A");
    case GitChange::Kind::deleted: return QStringLiteral("D");
    case GitChange::Kind::renamed: return QStringLiteral("R");
    case GitChange::Kind::untracked: return QStringLiteral("U");
    case GitChange::Kind::conflict: return QStringLiteral("C");
    }
    // Reached only by a value outside the enumerators above. The switch has no default, so a
    // compiler can warn when a new kind is not handled.
    return QStringLiteral("M");
}

// Untracked shares green with added, and conflict shares red with deleted; only the letter tells
// those pairs apart.
QColor ChangeKinds::colour(GitChange::Kind kind)
{
    switch (kind) {
    case GitChange::Kind::modified: return warning();
    case GitChange::Kind::added:
    case GitChange::Kind::untracked: return green();
    case GitChange::Kind::deleted:
    case GitChange::Kind::conflict: return red();
    case GitChange::Kind::renamed: return info();
    }
    return warning();
}

// --- ChangeFolderRow ----------------------------------------------------------------------

ChangeFolderRow::ChangeFolderRow(const QString &title, const QString &path, qint64 fileCount, int depth, bool collapsed,
                                 QWidget *parent)
    : Pressable(parent), m_title(title), m_path(path), m_fileCount(fileCount), m_depth(depth), m_collapsed(collapsed)
{
    setFixedHeight(24);
    setToolTip(path);
}

void ChangeFolderRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    double x = indentOf(m_depth);
    const double mid = height() / 2.0;
    // The origin moves to the middle of the 14 wide chevron box so that the quarter turn of an
    // open folder spins it in place, from right to down. Restoring afterwards keeps the text below
    // from being turned too.
    p.save();
    p.translate(x + 7, mid);
    if (!m_collapsed)
        p.rotate(90);
    platform::SymbolGlyphs::paint(p, QRectF(-7, -7, 14, 14), QStringLiteral("chevron.right"), textSecondary(), symbolPixels(8.5));
    p.restore();
    x += 14 + 6;
    const QString count = QString::number(m_fileCount);
    const double countWidth = QFontMetricsF(monoFont()).horizontalAdvance(count);
    // Laid out from the right edge inwards: in a row 200 wide the dot starts at 187, and a count
    // 14 wide starts at 167, leaving 6 between them.
    const double dotLeft = width() - 8 - 5;
    const double countLeft = dotLeft - 6 - countWidth;
    p.setPen(warning());
    p.setBrush(warning());
    p.drawEllipse(QRectF(dotLeft, mid - 2.5, 5, 5));
    p.setFont(monoFont());
    p.setPen(textSecondary());
    p.drawText(QRectF(countLeft, 0, countWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, count);
    p.setFont(bodyFont());
    p.setPen(textPrimary());
    // A narrow or deeply nested row can leave less than nothing for the title, so the width stops
    // at zero.
    const double room = std::max(0.0, countLeft - 4 - x);
    p.drawText(QRectF(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(m_title, Qt::ElideMiddle, int(room)));
}

// --- ChangeFileRow ------------------------------------------------------------------------

ChangeFileRow::ChangeFileRow(const GitChange &change, int depth, bool selected, bool discardable, bool stageable,
                             QWidget *parent)
    : Pressable(parent), m_change(change), m_depth(depth), m_selected(selected)
{
    setFixedHeight(24);
    setAttribute(Qt::WA_Hover);
    setToolTip(change.path);
    // Both forms emit the same stageToggled signal, so the receiver has to look at the change to
    // know the direction.
    m_stage = change.staged ? new IconButton(QStringLiteral("minus"), HelpKey("shell.changes.unstage"), false, 22, this)
                            : new IconButton(QStringLiteral("plus"), HelpKey("shell.changes.stage"), false, 22, this);
    m_discard = new IconButton(QStringLiteral("arrow.uturn.backward"), HelpKey("shell.changes.discard"), false, 22, this);
    for (IconButton *button : {m_stage, m_discard}) {
        button->setFixedSize(18, 18);
        button->hide();
    }
    // A change only a commit made cannot be thrown away here.
    m_discard->setProperty("offered", discardable);
    // The flags live on the buttons as dynamic properties; setHovering reads them back by this
    // exact name, and a button not offered stays hidden on hover.
    m_stage->setProperty("offered", stageable);
    m_counts = new DeltaCounts(change.additions, change.deletions, this);
    connect(m_stage, &Pressable::clicked, this, &ChangeFileRow::stageToggled);
    connect(m_discard, &Pressable::clicked, this, &ChangeFileRow::discardRequested);
}

// Swaps the two faces of the row. Buttons and counts are child widgets and are switched here,
// while the letter and the background are painted, hence the update.
void ChangeFileRow::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    m_stage->setVisible(hovering && m_stage->property("offered").toBool());
    m_discard->setVisible(hovering && m_discard->property("offered").toBool());
    m_counts->setVisible(!hovering);
    update();
}

void ChangeFileRow::enterEvent(QEnterEvent *event)
{
    Pressable::enterEvent(event);
    setHovering(true);
}

void ChangeFileRow::leaveEvent(QEvent *event)
{
    Pressable::leaveEvent(event);
    setHovering(false);
}

void ChangeFileRow::resizeEvent(QResizeEvent *event)
{
    Pressable::resizeEvent(event);
    // With a width of 200, discard sits at 174 and stage at 154, and 3 from the top centres 18 in
    // a height of 24. The counts end at 174, 4 before the letter's box at 178, so they share space
    // with the buttons and must not show together with them.
    const int right = width() - 8;
    m_discard->move(right - 18, 3);
    m_stage->move(right - 18 - 2 - 18, 3);
    const QSize counts = m_counts->sizeHint();
    m_counts->setGeometry(right - 14 - 4 - counts.width(), (height() - counts.height()) / 2, counts.width(), counts.height());
}

void ChangeFileRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Selection wins over hover, so a selected row keeps its background under the pointer.
    if (m_selected)
        p.fillRect(rect(), white(0.075));
    else if (m_hovering)
        p.fillRect(rect(), rowHover());
    double x = indentOf(m_depth);
    platform::SymbolGlyphs::paint(p, QRectF(x, 0, 18, height()), QStringLiteral("doc"), textSecondary(), symbolPixels(13));
    x += 18 + 6;
    const QColor colour = ChangeKinds::colour(m_change.kind);
    const double slotLeft = width() - 8 - 58;
    // The discard button covers this spot on hover, so the letter is left out then.
    if (!m_hovering) {
        p.setFont(monoFont());
        p.setPen(colour);
        p.drawText(QRectF(width() - 8 - 14, 0, 14, height()), Qt::AlignCenter, ChangeKinds::letter(m_change.kind));
    }
    p.setFont(bodyFont());
    p.setPen(colour);
    // The name's limit is fixed and does not follow the real width of the counts: at width 200 and
    // depth 0 it runs from 32 to 130, a room of 98.
    const double room = std::max(0.0, slotLeft - 4 - x);
    p.drawText(QRectF(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(lastComponent(m_change.path), Qt::ElideMiddle, int(room)));
}

// --- DiscardSheet -------------------------------------------------------------------------

DiscardSheet::DiscardSheet(const QList<GitChange> &changes, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("discardSheet"));
    setModal(true);
    setFixedWidth(420);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    // The number in the title covers all the changes, even those the list below leaves out.
    m_title = new QLabel(L10n::plural(QStringLiteral("shell.confirm.discard.title"), changes.size()));
    m_title->setFont(titleFont());
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(textPrimary())));
    setWindowTitle(m_title->text());
    column->addWidget(m_title);
    auto *body = new QLabel(L("shell.confirm.discard.body"));
    body->setWordWrap(true);
    body->setFont(captionFont());
    body->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(textSecondary())));
    column->addWidget(body);
    auto *list = new QVBoxLayout;
    list->setSpacing(2);
    // At most six paths are listed, which keeps the dialog's height bounded; mid copes with
    // shorter lists. listedPaths returns just these, in full and not shortened.
    for (const GitChange &change : changes.mid(0, 6)) {
        m_paths << change.path;
        auto *path = new QLabel;
        path->setFont(monoFont());
        path->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(textSecondary())));
        // 380 is the fixed width of 420 less the margins of 20 on both sides.
        path->setText(QFontMetrics(monoFont()).elidedText(change.path, Qt::ElideMiddle, 380));
        list->addWidget(path);
    }
    column->addLayout(list);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(L("common.cancel"));
    m_confirm = new QPushButton(L("shell.confirm.discard.confirm"));
    m_confirm->setObjectName(QStringLiteral("discardConfirm"));
    m_confirm->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(red())));
    // Without this, the button would become the default on gaining focus. Now Enter goes to
    // Cancel, and discarding takes a deliberate press.
    m_confirm->setAutoDefault(false);
    m_cancel->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The signal goes out before the dialog closes, so directly connected receivers run while it
    // is still open. Cancelling emits no confirmed signal.
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        Q_EMIT confirmed();
        accept();
    });
}

QString DiscardSheet::title() const { return m_title->text(); }

QStringList DiscardSheet::listedPaths() const { return m_paths; }

void DiscardSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), raised());
}

} // namespace kavrit
