/*
 * Provides the parts of the configuration page: a row of option chips, a row for one installed
 * skill, and the searchable panel that groups those rows. An option row is fixed once built; it
 * reports a pick by signal and relies on its owner to replace it. The panel works from its skill
 * list, query and set of open groups, and each change to one of them goes through rebuild(), which
 * discards the sections and makes new ones. Skill rows paint themselves, so their height
 * calculation and their painting must agree.
 */
#include "app/views/agents/ConfigWidgets.h"

#include "app/views/kit/FlowLayout.h"
#include "app/platform/FileReveal.h"
#include "app/base/L10n.h"
#include "app/views/agents/LauncherKit.h"
#include "core/workspace/ShellLayout.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTextLayout>
#include <QUrl>
#include <QVBoxLayout>

namespace kavrit {
namespace {

using namespace KitColors;


// Lines of `text` wrapped to `width`, at most `maxLines`, the last one elided.
QStringList wrapped(const QString &text, const QFont &font, double width, int maxLines)
{
    QStringList out;
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width has to be set before the line's length is read, and it decides where the next
        // line starts.
        line.setLineWidth(width);
        // On the last permitted line the whole remaining text is elided to one line. With maxLines
        // 2 the first line is added as wrapped; at the second, out holds 1 entry, 1 + 1 matches,
        // and the rest of the text goes there.
        if (out.size() + 1 == maxLines) {
            out << elided(text.mid(line.textStart()), font, width);
            break;
        }
        out << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

} // namespace

// ---- option row

std::optional<QString> OptionRow::pickOf(const QString &option, const std::optional<QString> &current)
{
    // Clicking the selected chip clears the setting. With current "high", a click on "high" gives
    // no value and a click on "low" gives "low"; with nothing set, each click gives its own
    // option.
    if (current && *current == option)
        return std::nullopt;
    return option;
}

OptionRow::OptionRow(const QString &label, const QStringList &options, const std::optional<QString> &current, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(ShellSpace::m);
    auto *title = kitLabel(label, kitFont(13), secondary(), this);
    title->setFixedWidth(92);
    title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    title->setContentsMargins(0, ShellSpace::xs, 0, 0);
    row->addWidget(title, 0, Qt::AlignTop);
    auto *chips = new QWidget(this);
    auto *flow = new FlowLayout(6, chips);
    for (const QString &option : options) {
        const bool selected = current && *current == option;
        const QFont font = kitFont(12.5, selected ? QFont::DemiBold : QFont::Normal);
        // The text width is rounded up so the label is not cut, then 10 pixels are added on each
        // side: a text of 41.3 gives a chip 42 + 20 = 62 wide. The font is chosen first because
        // the selected chip is bolder and so wider.
        auto *chip = new DrawnButton(QSize(int(std::ceil(QFontMetricsF(font).horizontalAdvance(option))) + 20, 26),
                                     [option, selected, font](QPainter &painter, const QRectF &rect, const DrawnButton &) {
                                         paintRounded(painter, rect, rect.height() / 2,
                                                      selected ? withAlpha(accent(), 0.28) : white(0.05),
                                                      selected ? std::optional(withAlpha(accent(), 0.7)) : std::nullopt);
                                         painter.setFont(font);
                                         painter.setPen(selected ? primary() : secondary());
                                         painter.drawText(rect, Qt::AlignCenter, option);
                                     },
                                     chips);
        chip->setCheckable(false);
        // These properties let a chip's option and state be read from outside, as both are
        // otherwise known only to its paint function.
        chip->setProperty("option", option);
        chip->setProperty("selected", selected);
        // Compares with the value the row was built with, not a live one. A row left in place
        // after a change would therefore judge the next click by the old selection.
        connect(chip, &QAbstractButton::clicked, this, [this, option, current] { emit picked(pickOf(option, current)); });
        flow->addWidget(chip);
        m_chips.append(chip);
    }
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The chips wrap onto more lines in a narrow page, so the layout has to ask for a height that
    // fits the width.
    policy.setHeightForWidth(true);
    chips->setSizePolicy(policy);
    row->addWidget(chips, 1);
}

// ---- reveal

void revealInFileManager(const QString &folder)
{
    revealFolderInFileManager(folder);
}

// ---- skill row

SkillRow::SkillRow(InstalledSkill skill, QWidget *parent) : QWidget(parent), m_skill(std::move(skill))
{
    setAttribute(Qt::WA_Hover);
    // The description wraps, so the row's height depends on its width as well.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_reveal = new DrawnButton(QSize(24, 24), [](QPainter &painter, const QRectF &rect, const DrawnButton &) {
        paintSymbol(painter, rect.center(), QStringLiteral("folder"), secondary(), 12);
    }, this);
    m_reveal->setToolTip(L("config.openFinder"));
    m_reveal->setFixedSize(24, 24);
    // Shown only while the pointer is over the row. It belongs to no layout; resizeEvent() places
    // it.
    m_reveal->hide();
    connect(m_reveal, &QAbstractButton::clicked, this, [this] { revealInFileManager(m_skill.path); });
}

QSize SkillRow::sizeHint() const { return {400, heightForWidth(400)}; }

int SkillRow::heightForWidth(int width) const
{
    // Takes off the left margin 12, icon 20, gap 10 and right margin 12, and while hovered another
    // 34 for the button and its gap. A row 400 wide leaves 346 for text, or 312 when hovered.
    // paintEvent() uses the same sums, and a change to one must be made in both, or lines are cut
    // off.
    const double textWidth = width - 12 - 20 - 10 - 12 - (m_hovering ? 34 : 0);
    double height = QFontMetricsF(kitFont(13.5, QFont::Medium)).height();
    if (!m_skill.description.isEmpty())
        height += 1 + wrapped(m_skill.description, kitFont(12), textWidth, descriptionLines()).size()
                          * QFontMetricsF(kitFont(12)).lineSpacing();
    // The 14 is the space of 7 above and below the text, the same 7 at which painting starts.
    return int(std::ceil(height + 14));
}

void SkillRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRounded(painter, rect(), ShellRadius::panel, white(m_hovering ? 0.07 : 0.055));
    paintSymbol(painter, QPointF(12 + 9, height() / 2.0), QStringLiteral("puzzlepiece.extension"), accent(), 13);
    const double left = 12 + 20 + 10;
    const double textWidth = width() - left - 12 - (m_hovering ? 34 : 0);
    const QFont nameFont = kitFont(13.5, QFont::Medium);
    const QFont descFont = kitFont(12);
    double y = 7;
    painter.setFont(nameFont);
    painter.setPen(primary());
    const double nameHeight = QFontMetricsF(nameFont).height();
    painter.drawText(QRectF(left, y, textWidth, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     elided(m_skill.name, nameFont, textWidth));
    // The 1 pixel gap below the name is the one heightForWidth() adds ahead of the description.
    y += nameHeight + 1;
    if (!m_skill.description.isEmpty()) {
        painter.setFont(descFont);
        painter.setPen(secondary());
        const double lineHeight = QFontMetricsF(descFont).lineSpacing();
        // Wrapped with the same font, width and line limit as in heightForWidth(), so the number
        // of lines drawn matches the height reserved.
        for (const QString &line : wrapped(m_skill.description, descFont, textWidth, descriptionLines())) {
            painter.drawText(QRectF(left, y, textWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += lineHeight;
        }
    }
}

void SkillRow::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovering = true;
    m_reveal->show();
    // The button narrows the text, which can push the description onto another line, so the layout
    // must ask for the height again.
    updateGeometry();
    update();
}

void SkillRow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovering = false;
    m_reveal->hide();
    updateGeometry();
    update();
}

void SkillRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Keeps the 24 pixel button 12 from the right edge and centred vertically: in a row 400 wide
    // it sits at x = 364. It is placed even while hidden, ready for the next hover.
    m_reveal->move(width() - 12 - 24, (height() - 24) / 2);
}

// ---- skills panel

SkillsPanel::SkillsPanel(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ShellSpace::m);
    // A drawn button serves here as the frame of the search field. Its click is not connected, and
    // it refuses the focus so that only the line edit inside takes it.
    auto *searchBox = new DrawnButton(QSize(400, 36), [](QPainter &painter, const QRectF &rect, const DrawnButton &) {
        paintRounded(painter, rect, 9, white(0.055));
        paintSymbol(painter, QPointF(rect.left() + 11 + 7, rect.center().y()), QStringLiteral("magnifyingglass"), secondary(), 12);
    }, this);
    searchBox->setCursor(Qt::IBeamCursor);
    searchBox->setFocusPolicy(Qt::NoFocus);
    searchBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *searchRow = new QHBoxLayout(searchBox);
    // The left margin of 32 clears the magnifier, which is painted by the frame and unknown to the
    // layout.
    searchRow->setContentsMargins(11 + 14 + 7, 0, 11, 0);
    searchRow->setSpacing(7);
    m_search = new QLineEdit(searchBox);
    m_search->setFrame(false);
    m_search->setPlaceholderText(L("config.searchSkill"));
    m_search->setFont(kitFont(13.5));
    QPalette sp = m_search->palette();
    sp.setColor(QPalette::Base, Qt::transparent);
    sp.setColor(QPalette::Text, primary());
    sp.setColor(QPalette::PlaceholderText, withAlpha(secondary(), 0.8));
    m_search->setPalette(sp);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }").arg(primary().name()));
    searchRow->addWidget(m_search, 1);
    m_clear = new DrawnButton(QSize(18, 18), [](QPainter &painter, const QRectF &rect, const DrawnButton &) {
        paintSymbol(painter, rect.center(), QStringLiteral("xmark.circle.fill"), secondary(), 12);
    }, searchBox);
    m_clear->setFixedSize(18, 18);
    m_clear->hide();
    searchRow->addWidget(m_clear);
    connect(m_clear, &QAbstractButton::clicked, this, [this] { setQuery(QString()); });
    // textEdited is sent for the user's typing but not for setText(), so the setText() in
    // setQuery() does not call back into it.
    connect(m_search, &QLineEdit::textEdited, this, &SkillsPanel::setQuery);
    column->addWidget(searchBox);
    m_body = new QWidget(this);
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(ShellSpace::m);
    column->addWidget(m_body);
    rebuild();
}

void SkillsPanel::setSkills(const std::vector<InstalledSkill> &skills)
{
    m_skills = skills;
    rebuild();
}

void SkillsPanel::setQuery(const QString &query)
{
    m_query = query;
    // While the user types, the field already holds the query. Setting it again would move the
    // cursor to the end, so it is written only when the query came from elsewhere, such as the
    // clear button.
    if (m_search->text() != query)
        m_search->setText(query);
    m_clear->setVisible(!query.isEmpty());
    rebuild();
}

void SkillsPanel::toggleGroup(const QString &group)
{
    // During a search each group shown counts as open, so a toggle would have no visible effect.
    // Ignoring it keeps the set of open groups as it was for when the query is cleared.
    if (!m_query.isEmpty())
        return;
    // remove() reports whether the group was in the set; if it was not, the group was closed and
    // is now opened.
    if (!m_expanded.remove(group))
        m_expanded.insert(group);
    rebuild();
}

bool SkillsPanel::isExpanded(const QString &group) const { return !m_query.isEmpty() || m_expanded.contains(group); }

QString SkillsPanel::groupLabel(const QString &group)
{
    if (group == Skills::personalGroup)
        return L("config.group.personal");
    if (group == Skills::projectGroup)
        return L("config.group.project");
    // Groups other than the two built-in ones are shown under their own name.
    return group;
}

QString SkillsPanel::message() const { return m_message; }
QStringList SkillsPanel::headers() const { return m_headers; }

// Returns the rows on display. Those of a closed group are absent because they are never created,
// and those of discarded sections are skipped by their mark.
QList<SkillRow *> SkillsPanel::rows() const
{
    QList<SkillRow *> out;
    for (SkillRow *row : m_body->findChildren<SkillRow *>()) {
        if (!row->property("retired").toBool())
            out.append(row);
    }
    return out;
}

void SkillsPanel::rebuild()
{
    auto *body = static_cast<QVBoxLayout *>(m_body->layout());
    while (QLayoutItem *item = body->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            // The mark goes on each row, not on the section, because rows() tests the row itself.
            for (SkillRow *row : w->findChildren<SkillRow *>())
                row->setProperty("retired", true);
            // Deletion has to wait: a click on a header leads here through toggleGroup(), and that
            // header is a child of a section being removed while its signal is still running.
            w->deleteLater();
        }
        delete item;
    }
    const auto filtered = Skills::filtered(m_skills, m_query);
    // An empty installation and a search without a match get different messages. In both cases the
    // filtered list has no groups to show below.
    m_message.clear();
    if (m_skills.empty())
        m_message = L("config.noSkills");
    else if (filtered.empty())
        m_message = L10n::format(L("config.noResults"), {m_query});
    if (!m_message.isEmpty())
        body->addWidget(kitLabel(m_message, kitFont(13), secondary(), m_body));
    m_headers.clear();
    for (const auto &[group, skills] : Skills::groups(filtered)) {
        const bool open = isExpanded(group);
        m_headers << groupLabel(group);
        auto *section = new QWidget(m_body);
        auto *column = new QVBoxLayout(section);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(ShellSpace::xs);
        const QString label = groupLabel(group);
        const QString count = QString::number(skills.size());
        // The paint function keeps copies of the state and texts, as it runs long after this loop.
        // A toggle does not update the header but replaces it.
        auto *header = new DrawnButton(QSize(400, 26), [open, label, count](QPainter &painter, const QRectF &rect, const DrawnButton &) {
            painter.save();
            // The origin moves to the centre of the chevron so that it turns in place; restore()
            // undoes this before the label is drawn.
            painter.translate(rect.left() + 6, rect.center().y());
            painter.rotate(open ? 90 : 0);
            paintSymbol(painter, QPointF(0, 0), QStringLiteral("chevron.right"), secondary(), 11);
            painter.restore();
            const QFont labelFont = kitFont(12.5, QFont::DemiBold);
            painter.setFont(labelFont);
            painter.setPen(primary());
            const double labelWidth = QFontMetricsF(labelFont).horizontalAdvance(label);
            painter.drawText(QRectF(rect.left() + 19, rect.top(), labelWidth + 2, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
            const QFont countFont = kitFont(11, QFont::DemiBold, true);
            const double countWidth = QFontMetricsF(countFont).horizontalAdvance(count) + 12;
            // The capsule follows the measured label by 7 pixels. With a label 60 wide and a count
            // 12 wide it starts at 19 + 60 + 7 = 86 and is 24 wide.
            const QRectF capsule(rect.left() + 19 + labelWidth + 7, rect.center().y() - 8, countWidth, 16);
            paintRounded(painter, capsule, ShellRadius::panel, white(0.07));
            painter.setFont(countFont);
            painter.setPen(secondary());
            painter.drawText(capsule, Qt::AlignCenter, count);
        }, section);
        header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Matches the check in toggleGroup(): headers cannot be clicked during a search.
        header->setEnabled(m_query.isEmpty());
        // The group name is copied into the handler, since the grouped list ends with this method.
        connect(header, &QAbstractButton::clicked, this, [this, group] { toggleGroup(group); });
        column->addWidget(header);
        // A closed group gets its header and count but no row widgets.
        if (open) {
            auto *rowsBox = new QWidget(section);
            auto *rows = new QVBoxLayout(rowsBox);
            rows->setContentsMargins(14, 0, 0, 0);
            rows->setSpacing(ShellSpace::xs);
            for (const InstalledSkill &skill : skills)
                rows->addWidget(new SkillRow(skill, rowsBox));
            column->addWidget(rowsBox);
        }
        body->addWidget(section);
    }
}

} // namespace kavrit
