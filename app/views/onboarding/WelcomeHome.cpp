/*
 * Builds the start page and paints its action cards and project rows. The constructor lays out a
 * centred column with a header, a two by two grid of actions and a project section. Clicks on the
 * cards run methods of the page, which hand the work to the shared context or open the clone
 * sheet; clicks on a row select its project. Changes flow back through two signals: a changed
 * project list rebuilds the rows, and a changed language refreshes the texts without rebuilding
 * the page.
 */
#include "app/views/onboarding/WelcomeHome.h"

#include "app/base/L10n.h"
#include "app/services/chrome/BrandIcon.h"
#include "app/services/chrome/Theme.h"
#include "app/store/integration/WelcomeContext.h"
#include "app/views/kit/HoverFade.h"
#include "app/views/kit/ShellKit.h"
#include "app/views/onboarding/CloneRepositorySheet.h"
#include "app/platform/SymbolGlyphs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

namespace kavrit {

using namespace ThemePalette;

namespace {

// Runs a modal folder dialog and blocks until it is closed. Cancelling and accepting with nothing
// selected both give an absent value, so the caller has one case to handle.
std::optional<QString> openProjectPanel(QWidget *parent)
{
    QFileDialog panel(parent);
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    // Not the program's working folder, which a desktop launcher sets anywhere.
    panel.setDirectory(QDir::homePath());
    panel.setLabelText(QFileDialog::Accept, L("common.add"));
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return panel.selectedFiles().constFirst();
}

// At most `lines` lines of `width`, the last ending in an ellipsis when the text runs on.
QStringList wrapped(const QString &text, const QFont &font, double width, int lines)
{
    // Qt's text layout picks the break positions, so the lines follow its word wrapping at this
    // font and width.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList out;
    while (out.size() < lines) {
        // An invalid line means the text is used up, which ends the loop early when fewer lines
        // than allowed are needed.
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width has to be set before the line's start and length are read, since it decides
        // where the line breaks.
        line.setLineWidth(width);
        out << text.mid(line.textStart(), line.textLength()).trimmed();
        // When the last permitted line does not reach the end of the text, everything from that
        // line's start is elided again as one string. For a text that needs three lines with two
        // allowed, the first stays as it broke and the second shows as much of the remainder as
        // fits, then the ellipsis.
        if (out.size() == lines && line.textStart() + line.textLength() < text.size()) {
            const QString rest = text.mid(line.textStart()).trimmed();
            out.back() = QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
        }
    }
    layout.endLayout();
    return out;
}

void paintSymbol(QPainter &p, const QRectF &rect, const QString &symbol, const QColor &colour, double points)
{
    platform::SymbolGlyphs::paint(p, rect, symbol, colour, symbolPixels(points));
}

} // namespace

// --- WelcomeAction ------------------------------------------------------------------------

WelcomeAction::WelcomeAction(const QString &symbol, const char *titleKey, const char *detailKey, bool prominent,
                             QWidget *parent)
    : Pressable(parent), m_symbol(symbol), m_titleKey(titleKey), m_detailKey(detailKey), m_prominent(prominent),
      m_hover(new HoverFade(this, hoverAnimationMs))
{
    setFixedHeight(cardHeight);
    // A tiny minimum lets the grid narrow the cards with the window; the painted text elides or
    // wraps to whatever width is left.
    setMinimumWidth(10);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title());
}

// The text is looked up by key on each call and not stored, so after a change of language a
// repaint is enough. The key pointers themselves are kept as given and must outlive the card, as
// string literals do.
QString WelcomeAction::title() const { return L(m_titleKey); }
QString WelcomeAction::detail() const { return L(m_detailKey); }

// Blends the resting and the hover colour by the current hover amount, so the paint code needs no
// hover state of its own.
QColor WelcomeAction::fill() const
{
    if (m_prominent)
        return fadeBetween(accent(), withOpacity(accent(), 0.88), m_hover->amount());
    return fadeBetween(controlFill(), controlHover(), m_hover->amount());
}

void WelcomeAction::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, 12, 12);
    p.fillPath(shape, fill());
    // The prominent card has no outline; its fill already sets it apart.
    if (!m_prominent) {
        p.setPen(QPen(hairline(), 1));
        p.drawPath(shape);
    }
    const QColor ink = m_prominent ? QColor(Qt::black) : textPrimary();
    const QColor soft = m_prominent ? black(0.62) : textSecondary();
    const double left = 12, width = this->width() - 24;
    paintSymbol(p, QRectF(left, 12, 18, 18), m_symbol, ink, 15);
    // The text starts at 38: 12 of padding, the 18-point symbol and a gap of 8.
    double y = 12 + 18 + 8;
    const QFont titleFont = ThemePalette::font(15);
    p.setFont(titleFont);
    p.setPen(ink);
    const QFontMetricsF titleMetrics(titleFont);
    p.drawText(QRectF(left, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(title(), Qt::ElideRight, width));
    y += titleMetrics.height() + 2;
    const QFont detailFont = ThemePalette::font(11);
    const QFontMetricsF detailMetrics(detailFont);
    p.setFont(detailFont);
    p.setPen(soft);
    // The detail gets two lines at most because the card's height is fixed and cannot grow with a
    // longer translation.
    for (const QString &line : wrapped(detail(), detailFont, width, 2)) {
        p.drawText(QRectF(left, y, width, detailMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += detailMetrics.lineSpacing();
    }
}

// --- WelcomeProjectRow --------------------------------------------------------------------

WelcomeProjectRow::WelcomeProjectRow(const Project &project, QWidget *parent) : Pressable(parent), m_project(project)
{
    setFixedHeight(24);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(project.name);
}

// For a project at "/home/me/src/app" the holding folder is "/home/me/src", shown as "~/src"; for
// one directly in the home folder the label is just "~".
QString WelcomeProjectRow::parentLabel() const
{
    return homeRelativePath(QFileInfo(m_project.path).path(), QDir::homePath());
}

void WelcomeProjectRow::enterEvent(QEnterEvent *event)
{
    // The flag is read by the paint code, so each change of it asks for a repaint before the base
    // class handles the event.
    m_hovering = true;
    update();
    Pressable::enterEvent(event);
}

void WelcomeProjectRow::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    Pressable::leaveEvent(event);
}

void WelcomeProjectRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hovering) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(shape, rowHover());
    }
    const double mid = height() / 2.0;
    p.setPen(Qt::NoPen);
    // In C++ the remainder of a negative number is negative, so 6 is added and the remainder taken
    // again to stay within 0 to 5: an index of -1 gives 5, and 7 gives 1.
    p.setBrush(tintHighlightColor(int(((m_project.colorIndex % 6) + 6) % 6)));
    p.drawEllipse(QPointF(8 + 3, mid), 3, 3);

    const QFont nameFont = ThemePalette::font(12.5);
    const QFont pathFont = ThemePalette::font(11);
    const QFontMetricsF nameMetrics(nameFont), pathMetrics(pathFont);
    const double nameLeft = 8 + 6 + 8;
    const double right = width() - 8;
    // The name has first call on the width and the path gets what remains. In a row 300 wide the
    // text may run from 22 to 292: a name of 100 leaves the path 134 to 292, while a name of 265
    // leaves it nothing and the path is not drawn.
    const double nameWidth = std::min(nameMetrics.horizontalAdvance(m_project.name), right - nameLeft);
    p.setFont(nameFont);
    p.setPen(textPrimary());
    p.drawText(QRectF(nameLeft, 0, nameWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
               nameMetrics.elidedText(m_project.name, Qt::ElideRight, nameWidth));
    const double pathLeft = nameLeft + nameWidth + 12;
    if (right > pathLeft) {
        p.setFont(pathFont);
        p.setPen(textSecondary());
        // The end of the path says most: the start gives way.
        p.drawText(QRectF(pathLeft, 0, right - pathLeft, height()), Qt::AlignRight | Qt::AlignVCenter,
                   pathMetrics.elidedText(parentLabel(), Qt::ElideLeft, right - pathLeft));
    }
}

// --- WelcomeHome --------------------------------------------------------------------------

WelcomeHome::WelcomeHome(WelcomeContext &context, QWidget *parent)
    : QScrollArea(parent), m_context(context), m_chooser(openProjectPanel)
{
    setObjectName(QStringLiteral("welcomeHome"));
    setFrameShape(QFrame::NoFrame);
    // The content follows the width of the view, which is why the page can do without a horizontal
    // scroll bar.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *outer = new QHBoxLayout(content);
    outer->setContentsMargins(24, 72, 24, 72);
    auto *stackHolder = new QWidget(content);
    stackHolder->setMaximumWidth(720);
    // The stretches stand at 1 to 720 to 1, so the column takes nearly all the width until it
    // reaches its maximum of 720; past that the two sides share the rest and keep it centred.
    outer->addStretch(1);
    outer->addWidget(stackHolder, 720);
    outer->addStretch(1);
    auto *stack = new QVBoxLayout(stackHolder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(24);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    // The program's icon is used when one is set; otherwise the mark is drawn at the same 34
    // points, so the header keeps its size.
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        auto *image = new QLabel(stackHolder);
        image->setPixmap(icon.pixmap(QSize(34, 34)));
        image->setFixedSize(34, 34);
        header->addWidget(image);
    } else {
        auto *mark = new KavritMarkView(34, stackHolder);
        mark->setFixedSize(34, 34);
        header->addWidget(mark);
    }
    auto *name = new QLabel(QStringLiteral("KAVRIT"), stackHolder);
    QFont nameFont = ThemePalette::font(20, QFont::Bold);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    name->setFont(nameFont);
    setTextColour(name, textPrimary());
    header->addWidget(name);
    header->addStretch(1);
    stack->addLayout(header);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    // One row of the table describes a card together with the member function its click runs, so a
    // new action needs one entry here and its two texts.
    struct Card {
        const char *symbol, *title, *detail;
        bool prominent;
        void (WelcomeHome::*run)();
    };
    const Card cards[] = {
        {"folder", "welcome.open.title", "welcome.open.detail", true, &WelcomeHome::openFolder},
        {"arrow.down.circle", "welcome.clone.title", "welcome.clone.detail", false, &WelcomeHome::openCloneSheet},
        {"checkmark.seal", "welcome.tools.title", "welcome.tools.detail", false, &WelcomeHome::toggleSettings},
        {"sparkles", "welcome.tour.title", "welcome.tour.detail", false, &WelcomeHome::openTour},
    };
    int index = 0;
    for (const Card &c : cards) {
        auto *card = new WelcomeAction(QString::fromLatin1(c.symbol), c.title, c.detail, c.prominent, stackHolder);
        // The middle part of the title key names the widget: "welcome.open.title" gives
        // "welcomeAction.open".
        card->setObjectName(QStringLiteral("welcomeAction.") + QString::fromLatin1(c.title).section(u'.', 1, 1));
        connect(card, &Pressable::clicked, this, c.run);
        // Cards fill the grid row by row: 0 and 1 on the first row, 2 and 3 on the second.
        grid->addWidget(card, index / 2, index % 2);
        m_actions << card;
        ++index;
    }
    // Equal stretch keeps both columns the same width whatever their texts need.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    stack->addLayout(grid);

    // Heading and rows share one holder, so the whole section can be hidden at once when there are
    // no projects.
    m_projects = new QWidget(stackHolder);
    m_projectColumn = new QVBoxLayout(m_projects);
    m_projectColumn->setContentsMargins(0, 0, 0, 0);
    m_projectColumn->setSpacing(0);
    m_projectsHeading = new QLabel(m_projects);
    m_projectsHeading->setFont(ThemePalette::font(11));
    setTextColour(m_projectsHeading, textSecondary());
    m_projectColumn->addWidget(m_projectsHeading);
    m_projectColumn->addSpacing(6);
    stack->addWidget(m_projects);
    stack->addStretch(1);
    setWidget(content);

    // Both calls use the heading, the cards and the column, so they come after all of these are
    // built.
    retranslate();
    rebuildProjects();
    connect(&m_context, &WelcomeContext::projectsChanged, this, &WelcomeHome::rebuildProjects);
    connect(&L10n::shared(), &L10n::languageChanged, this, &WelcomeHome::retranslate);
}

// The heading is a label that stores its text and needs a new one. The cards look theirs up while
// painting, so they need a repaint and a new accessible name. Rows show project data and are left
// alone.
void WelcomeHome::retranslate()
{
    m_projectsHeading->setText(L("welcome.projects"));
    for (WelcomeAction *card : std::as_const(m_actions)) {
        card->setAccessibleName(card->title());
        card->update();
    }
}

void WelcomeHome::rebuildProjects()
{
    // The old rows are deleted and made again from the context's current list; a deleted widget
    // also leaves its layout, so the heading and the spacing below it stay in place.
    qDeleteAll(m_rows);
    m_rows.clear();
    const QList<Project> projects = m_context.projects();
    m_projects->setVisible(!projects.isEmpty());
    for (const Project &project : projects) {
        auto *row = new WelcomeProjectRow(project, m_projects);
        // The project is captured by value, since the list it came from is gone when the click
        // arrives.
        connect(row, &Pressable::clicked, this, [this, project] { m_context.selectProject(project); });
        m_projectColumn->addWidget(row);
        m_rows << row;
    }
}

void WelcomeHome::openFolder()
{
    // A replacement chooser must hold something callable: an empty function would throw here.
    const std::optional<QString> folder = m_chooser(this);
    if (!folder || folder->isEmpty())
        return;
    // The context returns the project it made for the folder, and that one is selected, so an
    // added folder opens at once.
    const Project project = m_context.addProject(*folder);
    m_context.selectProject(project);
}

void WelcomeHome::toggleSettings() { m_context.toggleSettings(); }

void WelcomeHome::openTour() { m_context.showTour(); }

void WelcomeHome::openCloneSheet()
{
    // The guarded pointer turns null by itself when the sheet is deleted, so a second request
    // while one exists does nothing and a later one opens a new sheet.
    if (m_clone)
        return;
    auto *sheet = new CloneRepositorySheet(m_context, window());
    m_clone = sheet;
    // Closing a dialog merely hides it. Deleting it on finish is what clears the pointer and lets
    // the sheet be opened again.
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    // This returns at once and blocks input to the parent window alone, unlike exec, which would
    // wait here for the result.
    sheet->open();
}

} // namespace kavrit
