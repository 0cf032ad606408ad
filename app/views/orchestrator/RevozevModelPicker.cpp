/*
 * Lets the user pick a model for a worker: a chip shows the current assignment and opens a
 * searchable popup list. The RevozevPicker functions turn the service's workers and models into
 * groups and narrow them by the query; the popover's rebuild makes rows of them. A pick goes from
 * the row through choose to the picked signal, which the chip passes on as its own. The chip does
 * not store the pick: its label changes when setAssignment is called. content decides what the
 * chip says, and the text, size and painting methods all start from it.
 */
#include "app/views/orchestrator/RevozevModelPicker.h"

#include "app/base/L10n.h"
#include "app/services/chrome/BrandIcon.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/HoverFade.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/platform/SymbolGlyphs.h"
#include "core/orchestrator/RevozevTier.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace kavrit {

namespace T = ThemePalette;
using platform::SymbolGlyphs::paint;

namespace RevozevPicker {

// The name shown in the group headers and row subtitles, and matched by the search. A CLI without
// a case here goes by its own name.
QString provider(const WorkerCLI &cli)
{
    if (cli.id == u"claude")
        return QStringLiteral("Anthropic");
    if (cli.id == u"codex")
        return QStringLiteral("OpenAI");
    if (cli.id == u"gemini")
        return QStringLiteral("Google");
    return cli.name;
}

// Chooses which brand icon is painted. An id that is no known session kind falls back to the
// shell's instead of failing.
SessionKind kind(const QString &cliID)
{
    return SessionKinds::fromRaw(cliID).value_or(SessionKind::shell);
}

// Goes through the whole catalogue, not just the available workers, so a CLI that is not connected
// still appears, with rows that cannot be picked. A CLI without models gets no group at all. The
// order is the catalogue's.
QList<Group> groups(const RevozevService &service)
{
    QSet<QString> connected;
    for (const WorkerCLI &cli : service.availableWorkers())
        connected.insert(cli.id);
    QList<Group> result;
    for (const WorkerCLI &cli : WorkerCatalog::known()) {
        const QList<WorkerModel> models = service.models(cli.id);
        if (!models.isEmpty())
            result.append(Group{cli, provider(cli), connected.contains(cli.id), models});
    }
    return result;
}

// A hit on the provider keeps the group whole; otherwise a model stays if its label or id contains
// the query, ignoring case. Groups left empty are dropped, so an empty result means nothing
// matched.
QList<Group> filtered(const QList<Group> &groups, const QString &query)
{
    if (query.isEmpty())
        return groups;
    QList<Group> result;
    // Taken by value because the models are removed from it in place; the caller's list stays as
    // it was.
    for (Group group : groups) {
        const bool providerHit = group.provider.contains(query, Qt::CaseInsensitive);
        group.models.removeIf([&](const WorkerModel &model) {
            return !providerHit && !model.label.contains(query, Qt::CaseInsensitive)
                && !model.id.contains(query, Qt::CaseInsensitive);
        });
        if (!group.models.isEmpty())
            result.append(group);
    }
    return result;
}

} // namespace RevozevPicker

namespace {

QString cssOf(const QColor &color)
{
    return cssColor(color);
}

// One row of the list: icon, title over subtitle, and a check mark that always keeps its
// place so widths do not move with the selection.
class PickerRow : public QAbstractButton {
public:
    using PaintIcon = std::function<void(QPainter &, const QRectF &)>;

    // Selection and enabled state are fixed when the row is made. The popover changes them by
    // building new rows, not by updating old ones.
    PickerRow(PaintIcon icon, QString title, QString subtitle, bool selected, bool enabled, QWidget *parent)
        : QAbstractButton(parent), m_icon(std::move(icon)), m_title(std::move(title)), m_subtitle(std::move(subtitle)),
          m_selected(selected)
    {
        setEnabled(enabled);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setAttribute(Qt::WA_Hover);
        setProperty("selected", selected);
        // Drawn, not set as the button's text: a screen reader reads it from here.
        setAccessibleName(m_title);
        setAccessibleDescription(m_subtitle);
    }

    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override
    {
        // Two lines of text with 8 above and below and 2 between them, the same numbers paintEvent
        // uses; change them together or the text will not fit the row.
        return {420, 8 + QFontMetrics(T::font(13, QFont::DemiBold)).height() + 2 + QFontMetrics(T::font(11)).height() + 8};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            p.setOpacity(0.43);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        if (m_selected)
            p.fillPath(shape, T::white(0.075));
        else if (isEnabled() && underMouse())
            p.fillPath(shape, T::white(0.045));
        // The callback gets a 16-point box and may paint smaller inside it.
        m_icon(p, QRectF(12, 8 + 2, 16, 16));
        const QFont titleFont = T::font(13, QFont::DemiBold);
        const QFont subFont = T::font(11);
        const int x = 12 + 16 + 12;
        // Kept free on the right are 10 of gap, 12 for the check mark and 12 of margin, selected
        // or not. In a row 420 wide the text starts at 40 and has 346.
        const int textWidth = width() - x - 12 - 10 - 12;
        const int titleHeight = QFontMetrics(titleFont).height();
        p.setFont(titleFont);
        p.setPen(T::textPrimary());
        p.drawText(QRect(x, 8, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(titleFont).elidedText(m_title, Qt::ElideRight, textWidth));
        p.setFont(subFont);
        p.setPen(T::textSecondary());
        p.drawText(QRect(x, 8 + titleHeight + 2, textWidth, QFontMetrics(subFont).height()),
                   Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(subFont).elidedText(m_subtitle, Qt::ElideRight, textWidth));
        if (m_selected) {
            // Undoes the dimming of a disabled row, so the current model's check mark stays clear
            // even when its CLI is not connected.
            p.setOpacity(1);
            paint(p, QRectF(width() - 12 - 12, 8 + 4, 12, 12), QStringLiteral("checkmark"), T::accent(), 11);
        }
    }

    void enterEvent(QEnterEvent *event) override
    {
        // The hover fill is read from underMouse() while painting, so entering and leaving each
        // need a repaint.
        update();
        QAbstractButton::enterEvent(event);
    }

    void leaveEvent(QEvent *event) override
    {
        update();
        QAbstractButton::leaveEvent(event);
    }

private:
    PaintIcon m_icon;
    QString m_title;
    QString m_subtitle;
    bool m_selected;
};

QLabel *textLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    setTextColour(label, color);
    return label;
}

class Glyph : public QWidget {
public:
    Glyph(QString symbol, double points, QColor color, QWidget *parent)
        : QWidget(parent), m_symbol(std::move(symbol)), m_points(points), m_color(std::move(color))
    {
        // Leaves 4 points around the symbol and rounds up: a size of 13 gives a 17 by 17 widget.
        setFixedSize(int(std::ceil(points + 4)), int(std::ceil(points + 4)));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paint(p, QRectF(rect()), m_symbol, m_color, m_points);
    }

private:
    QString m_symbol;
    double m_points;
    QColor m_color;
};

// The key of a row in m_rows, as in codex/m1. The CLI is part of it so that equal model ids under
// two CLIs stay apart.
QString rowID(const QString &cli, const QString &model)
{
    return cli + QLatin1Char('/') + model;
}

} // namespace

// ---- popover

RevozevModelPickerPopover::RevozevModelPickerPopover(RevozevService &service, std::optional<WorkerAssignment> current,
                                                     std::optional<WorkerAssignment> autoPick, bool allowAuto,
                                                     QWidget *parent)
    : QFrame(parent, Qt::Popup), m_service(service), m_current(std::move(current)), m_auto(std::move(autoPick)),
      m_allowAuto(allowAuto)
{
    // Takes the assignments as they are at opening. A later change on the chip does not reach a
    // list that is already open.
    setObjectName(QStringLiteral("revozevModelPicker"));
    setFixedWidth(460);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, T::raised());
    setPalette(palette);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *searchRow = new QWidget(this);
    searchRow->setFixedHeight(44);
    auto *searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(12, 0, 12, 0);
    searchLayout->setSpacing(8);
    searchLayout->addWidget(new Glyph(QStringLiteral("magnifyingglass"), 13, T::textSecondary(), searchRow));
    m_search = new QLineEdit(searchRow);
    m_search->setFrame(false);
    m_search->setFont(T::font(12.5));
    m_search->setPlaceholderText(L("shell.chat.searchModels"));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(cssOf(T::textPrimary())));
    // Lets eventFilter see Escape before the line edit does.
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuild(); });
    // Return takes the first row the search leaves that can be picked, as a click on it would:
    // the list is a popup, which the keyboard reaches only through the search field.
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        // Rows are direct children of the list and come back in the order they were made, which is
        // the order on screen. With an empty query and auto allowed, that makes Return choose
        // auto.
        for (QAbstractButton *row : m_list->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly))
            if (row->isEnabled()) {
                row->click();
                // Leaves at once: one Return means one pick, and the click may have closed this
                // list.
                return;
            }
    });
    searchLayout->addWidget(m_search, 1);
    m_close = new QToolButton(searchRow);
    m_close->setAutoRaise(true);
    m_close->setFixedSize(22, 22);
    m_close->setIcon(platform::SymbolGlyphs::pixmap(QStringLiteral("xmark"), T::textSecondary(), 14, 11));
    m_close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // With a query the button only empties it; without one it closes the list.
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_search->text().isEmpty())
            close();
        else
            m_search->clear();
    });
    searchLayout->addWidget(m_close);
    column->addWidget(searchRow);
    auto *rule = new QFrame(this);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: %1;").arg(cssOf(T::white(0.08))));
    column->addWidget(rule);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll);
    // Needs the search field, the close button and the scroll area, so it comes last.
    rebuild();
}

QString RevozevModelPickerPopover::query() const
{
    return m_search->text();
}

void RevozevModelPickerPopover::setQuery(const QString &query)
{
    m_search->setText(query);
}

QAbstractButton *RevozevModelPickerPopover::row(const QString &id) const
{
    return m_rows.value(id);
}

// Asks isHidden rather than isVisible, so the answer is right even before the popup is on screen.
bool RevozevModelPickerPopover::showsNoResult() const
{
    return m_noResult && !m_noResult->isHidden();
}

// Throws the old list away and builds a new one from the service and the query, at opening and
// after each change of the text. Pointers to rows obtained earlier are invalid afterwards; they
// have to be asked for again through row().
void RevozevModelPickerPopover::rebuild()
{
    const QString query = m_search->text();
    m_close->setToolTip(query.isEmpty() ? L("common.close") : L("common.clear"));
    // Emptied before the rows are deleted with their list, so that no lookup can return a dead
    // button.
    m_rows.clear();
    delete m_list;
    m_list = new QWidget;
    m_list->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(m_list);
    layout->setContentsMargins(4, 0, 4, 4);
    layout->setSpacing(0);

    // Auto is no model, so it is offered only while nothing is being searched for.
    if (m_allowAuto && query.isEmpty()) {
        const QString subtitle = m_auto ? L10n::format(L("revozev.picker.autoNow"), {m_service.label(*m_auto)})
                                        : L("revozev.config.plannerBody");
        // Checked when there is no current assignment, which is what picking this row reports: an
        // empty optional.
        auto *autoRow = new PickerRow(
            [](QPainter &p, const QRectF &r) { paint(p, r, QStringLiteral("sparkles"), T::accent(), 13); },
            L("revozev.config.auto"), subtitle, !m_current, true, m_list);
        connect(autoRow, &QAbstractButton::clicked, this, [this] { choose(std::nullopt); });
        // This key has no slash, while each rowID has one, so the two cannot collide.
        m_rows.insert(QStringLiteral("auto"), autoRow);
        layout->addWidget(autoRow);
    }
    const QList<RevozevPicker::Group> groups = RevozevPicker::filtered(RevozevPicker::groups(m_service), query);
    for (const RevozevPicker::Group &group : groups) {
        auto *header = new QWidget(m_list);
        auto *headerLayout = new QHBoxLayout(header);
        headerLayout->setContentsMargins(12, 12, 12, 6);
        headerLayout->setSpacing(4);
        headerLayout->addWidget(textLabel(group.provider + QStringLiteral(" \u00B7 ")
                                              + L(group.connected ? "auth.connected" : "auth.notConnected"),
                                          T::font(11, QFont::Medium), T::textSecondary(), header));
        headerLayout->addStretch();
        if (group.connected)
            headerLayout->addWidget(new Glyph(QStringLiteral("key"), 11, T::textSecondary(), header));
        layout->addWidget(header);
        const SessionKind kind = RevozevPicker::kind(group.cli.id);
        for (const WorkerModel &model : group.models) {
            // An assignment that names a CLI but no model checks none of the rows.
            const bool selected = m_current && m_current->cli == group.cli.id && m_current->model
                               && *m_current->model == model.id;
            const QString subtitle = group.provider + QStringLiteral(" \u00B7 ")
                                   + L10n::shared().text(QStringLiteral("revozev.tier.") + RevozevTiers::toRaw(model.tierHint));
            // The kind is captured by value, since the icon is painted long after this loop has
            // ended.
            auto *row = new PickerRow(
                [kind](QPainter &p, const QRectF &r) {
                    BrandIcon{kind, 13, std::nullopt}.paint(p, QRectF(r.x(), r.y(), 13, 13));
                },
                model.label, subtitle, selected, group.connected, m_list);
            // A copy for the handler to keep; group and model are gone once rebuild returns.
            const WorkerAssignment pick{group.cli.id, model.id};
            connect(row, &QAbstractButton::clicked, this, [this, pick] { choose(pick); });
            m_rows.insert(rowID(group.cli.id, model.id), row);
            layout->addWidget(row);
        }
    }
    // The earlier label was deleted along with the old list, so the pointer is reset before
    // showsNoResult can read it.
    m_noResult = nullptr;
    if (groups.isEmpty()) {
        m_noResult = textLabel(L("shell.search.noResult.title"), T::font(11), T::textSecondary(), m_list);
        m_noResult->setContentsMargins(16, 16, 16, 16);
        layout->addWidget(m_noResult);
    }
    layout->addStretch();
    // The scroll area takes ownership of the list here; until now it had no parent.
    m_scroll->setWidget(m_list);
    // The popup fits short results and stops growing at 340, beyond which the list scrolls.
    // adjustSize then shrinks or stretches the frame around it.
    m_scroll->setFixedHeight(std::min(340, m_list->sizeHint().height()));
    adjustSize();
}

void RevozevModelPickerPopover::choose(const std::optional<WorkerAssignment> &assignment)
{
    // The host may rebuild the chip, and this list with it, for the pick.
    const QPointer<RevozevModelPickerPopover> alive(this);
    Q_EMIT picked(assignment);
    // If a handler of picked destroyed the popover, close() would run on a dead object.
    if (alive)
        close();
}

// Escape closes the list even with a query in the field, unlike the close button, which empties
// the field first. Returning true keeps the key from going further.
bool RevozevModelPickerPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

// Emitted from hiding, so it covers each way out: a pick, Escape, the close button or a click
// outside the popup.
void RevozevModelPickerPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    Q_EMIT dismissed();
}

// ---- chip

RevozevModelPickerChip::RevozevModelPickerChip(RevozevService &service, QWidget *parent)
    : QAbstractButton(parent), m_service(service), m_hover(new HoverFade(this))
{
    setObjectName(QStringLiteral("revozevModelChip"));
    setToolTip(L("revozev.assignment.help"));
    setCursor(Qt::PointingHandCursor);
    // Squeezed, it gives way before its neighbours (a card's Retry), its label fitted.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &RevozevModelPickerChip::present);
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] {
        setToolTip(L("revozev.assignment.help"));
        setAccessibleName(text());
        updateGeometry();
        update();
    });
}

// Does nothing when all three values are unchanged, which spares a new layout and a repaint.
// Otherwise the geometry is updated too, because the preferred width depends on the label.
void RevozevModelPickerChip::setAssignment(const std::optional<WorkerAssignment> &current,
                                           const std::optional<WorkerAssignment> &autoPick, bool allowAuto)
{
    if (m_current == current && m_auto == autoPick && m_allowAuto == allowAuto)
        return;
    m_current = current;
    m_auto = autoPick;
    m_allowAuto = allowAuto;
    // The label is drawn: a screen reader reads the same words from here.
    setAccessibleName(text());
    updateGeometry();
    update();
}

// A current assignment wins and is shown alone, in the primary colour. Without one, the chip shows
// the auto word if auto is allowed, and the automatic pick if there is one. The none state needs
// both missing, so it never appears together with a label.
RevozevModelPickerChip::Content RevozevModelPickerChip::content() const
{
    Content c;
    if (m_current) {
        c.shown = m_current;
        c.primary = true;
        return c;
    }
    c.autoWord = m_allowAuto;
    c.shown = m_auto;
    c.none = !m_allowAuto && !m_auto;
    return c;
}

// The full words, with no regard for the room there is; paintedText gives the shortened ones.
QString RevozevModelPickerChip::text() const
{
    const Content c = content();
    QStringList parts;
    if (c.autoWord)
        parts << L("revozev.config.auto");
    if (c.shown)
        parts << m_service.label(*c.shown);
    if (c.none)
        parts << L("revozev.assignment.none");
    return parts.join(u' ');
}

QString RevozevModelPickerChip::paintedText() const
{
    // As paintEvent lays them out.
    const Content c = content();
    const QFontMetrics metrics(T::font(11));
    double x = 6;
    const double right = textRight();
    QStringList parts;
    if (c.autoWord) {
        parts << metrics.elidedText(L("revozev.config.auto"), Qt::ElideRight, int(right - x));
        x += metrics.horizontalAdvance(L("revozev.config.auto")) + 4;
    }
    // The same test as in paintEvent: without more than the icon's 12 points left, icon and label
    // are both dropped. The 12 and 4 taken off are the icon and its gap, which paintEvent adds to
    // x before measuring.
    if (c.shown && x + 12 < right)
        parts << fitted(m_service.label(*c.shown), metrics, int(right - x - 12 - 4));
    if (c.none)
        parts << metrics.elidedText(L("revozev.assignment.none"), Qt::ElideRight, int(right - x));
    return parts.join(u' ');
}

// Adds up what paintEvent draws, with 2 spare points after the text against rounding, and caps the
// sum at 220. A label 80 wide without the auto word gives 6 + 12 + 4 + 80 + 2 + 4 + 8 + 6 = 122.
QSize RevozevModelPickerChip::sizeHint() const
{
    const Content c = content();
    const QFontMetricsF metrics(T::font(11));
    double width = 6;
    if (c.autoWord)
        width += metrics.horizontalAdvance(L("revozev.config.auto")) + 4;
    if (c.shown)
        width += 12 + 4 + std::ceil(metrics.horizontalAdvance(m_service.label(*c.shown))) + 2 + 4;
    if (c.none)
        width += std::ceil(metrics.horizontalAdvance(L("revozev.assignment.none"))) + 2 + 4;
    width += 8 + 6;
    return {int(std::min(220.0, std::ceil(width))), 22};
}

// Lets a layout squeeze the chip to 64, but a chip that wants less, say 50, keeps 50, so the
// minimum never exceeds the preferred width.
QSize RevozevModelPickerChip::minimumSizeHint() const
{
    return {std::min(sizeHint().width(), 64), 22};
}

void RevozevModelPickerChip::present()
{
    // One list at a time: a second click changes nothing while m_popover is set.
    if (m_popover)
        return;
    // The chip is the parent, so the popover is destroyed with it at the latest; WA_DeleteOnClose
    // normally does it sooner.
    m_popover = new RevozevModelPickerPopover(m_service, m_current, m_auto, m_allowAuto, this);
    m_popover->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_popover, &RevozevModelPickerPopover::picked, this, &RevozevModelPickerChip::picked);
    connect(m_popover, &RevozevModelPickerPopover::dismissed, this, [this] { update(); });
    // Below the chip, kept on its screen.
    const QRect room = screen() ? screen()->availableGeometry() : QRect(0, 0, 4096, 4096);
    const QPoint below = mapToGlobal(QPoint(0, height() + 4));
    const QSize size = m_popover->sizeHint();
    // QRect::right() is the last pixel inside, hence the + 1. On a screen from 0 to 1919 a list
    // 460 wide can start at 1460 at most. The inner max keeps the upper bound from falling below
    // the lower one, which std::clamp requires, when the list is wider than the screen.
    const int x = std::clamp(below.x(), room.left(), std::max(room.left(), room.right() + 1 - size.width()));
    int y = below.y();
    // Without room below, the list goes above the chip with the same gap of 4, but not past the
    // top of the screen. With the chip's top at 1000 and a list 385 high, y becomes 611.
    if (y + size.height() > room.bottom())
        y = std::max(room.top(), mapToGlobal(QPoint(0, 0)).y() - 4 - size.height());
    m_popover->move(x, y);
    m_popover->show();
    // Typing, Return and Escape are all handled through this field, so it must have the focus from
    // the start.
    m_popover->searchField()->setFocus();
    update();
}

// Too wide a label first loses everything up to its first separator, since the part after it tells
// more: A · B becomes B. If that still does not fit, or there is no separator, the end is elided.
QString RevozevModelPickerChip::fitted(const QString &label, const QFontMetrics &metrics, int room)
{
    const QString dot = QStringLiteral(" \u00B7 ");
    const QString shown = metrics.horizontalAdvance(label) > room && label.contains(dot) ? label.section(dot, 1) : label;
    return metrics.elidedText(shown, Qt::ElideRight, room);
}

void RevozevModelPickerChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    // An open list holds the chip at its full hover fill, wherever the pointer is. Otherwise the
    // fill follows the fade: 0.0675 halfway.
    p.fillPath(shape, T::white(m_popover ? 0.085 : 0.05 + (0.085 - 0.05) * m_hover->amount()));
    const Content c = content();
    const QFont font = T::font(11);
    const QFontMetrics metrics(font);
    p.setFont(font);
    double x = 6;
    const double right = textRight();
    if (c.autoWord) {
        const QString word = L("revozev.config.auto");
        p.setPen(T::accent());
        p.drawText(QRectF(x, 0, right - x, height()), Qt::AlignLeft | Qt::AlignVCenter, word);
        x += metrics.horizontalAdvance(word) + 4;
    }
    // Goes with the same condition in paintedText; if one changes without the other, that method
    // no longer reports what is drawn.
    if (c.shown && x + 12 < right) {
        BrandIcon{RevozevPicker::kind(c.shown->cli), 12, std::nullopt}.paint(p, QRectF(x, (height() - 12) / 2.0, 12, 12));
        x += 12 + 4;
        p.setPen(c.primary ? T::textPrimary() : T::textSecondary());
        const int room = int(right - x);
        p.drawText(QRectF(x, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   fitted(m_service.label(*c.shown), metrics, room));
    }
    if (c.none) {
        p.setPen(T::red());
        p.drawText(QRectF(x, 0, right - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(L("revozev.assignment.none"), Qt::ElideRight, int(right - x)));
    }
    // Placed from the right edge and drawn in each state, so the chevron stays put however long
    // the label is.
    paint(p, QRectF(width() - 6 - 8, 0, 8, height()), QStringLiteral("chevron.down"), T::textSecondary(), 8);
}

} // namespace kavrit
