/*
 * Builds the breakdown cards of the cost page as widget trees from lists of cost slices, which it
 * shows in the order given, without sorting. A card takes rows up to its cap from the list, builds
 * them with the shared row helpers and hands the finished holder to a CostCard. The project card
 * also draws share bars scaled against its first slice, and the project and session cards close
 * with a line for what lies over the cap. No state is kept between calls, so new data, titles or a
 * new locale mean building the cards again.
 */
#include "app/views/usage/CostLists.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/services/usage/CostTexts.h"
#include "app/services/usage/ElidedLabel.h"
#include "app/services/usage/UsagePainting.h"
#include "app/views/usage/CostCards.h"
#include "app/views/usage/CostView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace kavrit {

namespace P = ThemePalette;

namespace {

// Being a template, it hands back the caller's own label type, so an ElidedLabel can still get its
// fixed tooltip after styling. A null name leaves the object name unset.
template <typename Label>
Label *styled(Label *l, const QFont &font, const QColor &color, const char *name = nullptr)
{
    UsagePainting::style(l, font, color);
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    return l;
}

QLabel *text(const QString &value, const QFont &font, const QColor &color, const char *name = nullptr)
{
    return styled(new QLabel(value), font, color, name);
}

// The fixed digit width keeps the figures of different rows lined up under each other.
QFont moneyFont() { return P::font(12.5, QFont::DemiBold, P::Design::monospaced); }

// A list of rows 9 apart inside a card.
QVBoxLayout *rowList(QWidget *holder)
{
    // A layout constructed on a widget installs itself there and is owned by it, so callers need
    // to keep just the holder.
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    return column;
}

// Returns the row widget and hands its layout out through `layout`, which is written without a
// check and must not be null. The caller still has to add the row to its column.
QWidget *row(QWidget *parent, int spacing, const char *name, QHBoxLayout **layout)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    *layout = new QHBoxLayout(w);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(spacing);
    return w;
}

QString tokensText(const TokenUsage &usage, const QLocale &locale)
{
    return L10n::format(L("cost.models.tokens"), {formatCompactCount(usage.total(), locale)});
}

// The end of a model or session row: its compact token count, then its cost in a column at
// least 92 wide ("No public price" in amber for a model without one, not cut).
void tokensAndCost(QHBoxLayout *line, const CostSlice &slice, const QLocale &locale)
{
    line->addSpacing(8);
    line->addWidget(text(tokensText(slice.usage, locale), P::font(11.5), P::textSecondary(), "tokens"));
    QLabel *cost = slice.priced ? text(AgentCost::format(slice.cost, locale), moneyFont(), P::textPrimary(), "cost")
                                : text(L("cost.models.noPrice"), moneyFont(), P::amber(), "cost");
    // A minimum rather than a fixed width: short costs share one column, while the longer text for
    // a missing price may widen it. Right alignment keeps the figures on one edge either way.
    cost->setMinimumWidth(92);
    cost->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(cost);
}

// A round dot in an agent's colour.
class Dot : public QWidget {
public:
    Dot(const QColor &color, QWidget *parent) : QWidget(parent), m_color(color)
    {
        setObjectName(QStringLiteral("dot"));
        setFixedSize(7, 7);
        // The class is local to this file, so the property is how code outside can read the dot's
        // colour.
        setProperty("color", color);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(rect());
    }

private:
    QColor m_color;
};

} // namespace

namespace CostLists {

std::optional<Project> matchProject(const QString &key, const QList<Project> &projects)
{
    // List order decides between nested folders: with /work open ahead of /work/app, the key
    // /work/app/src gives /work. The added slash keeps /work/app from claiming /work/app2.
    for (const Project &project : projects)
        if (key == project.path || key.startsWith(project.path + u'/'))
            return project;
    return std::nullopt;
}

// Gives the fill in pixels, between barStub and barTrack. Against a reference of 10, a cost of 5
// fills 84 of 168, while 0.1 comes to 1.68 and is lifted to the stub of 3. A reference of zero or
// less counts as a share of 0 and also ends at the stub.
double barWidth(double cost, double reference)
{
    const double share = reference > 0 ? cost / reference : 0;
    // NaN has to be caught here: it fails both comparisons, and std::max with NaN as its first
    // argument would return NaN as the width.
    if (std::isnan(share) || share < 0)
        return barStub;
    if (share >= 1)
        return barTrack;
    return std::max(share * barTrack, barStub);
}

qsizetype shownCount(qsizetype count, qsizetype cap) { return count > cap ? cap : count; }

CostCard *projectsCard(const std::vector<CostSlice> &projects, const QList<Project> &open, const QLocale &locale)
{
    auto *holder = new QWidget;
    QVBoxLayout *column = rowList(holder);
    // The first slice is the reference, so the list must come dearest first. A dearer slice
    // further down would be cut to a full bar by barWidth().
    const double reference = projects.empty() ? 0 : projects.front().cost;
    const qsizetype shown = shownCount(qsizetype(projects.size()), projectCap);
    for (qsizetype i = 0; i < shown; ++i) {
        const CostSlice &slice = projects[size_t(i)];
        const std::optional<Project> project = matchProject(slice.key, open);
        QHBoxLayout *line = nullptr;
        QWidget *r = row(holder, 11, "costProjectRow", &line);
        auto *name = styled(new ElidedLabel(project ? project->name : slice.label, Qt::ElideMiddle),
                            P::font(12.5, QFont::Medium), P::textPrimary(), "name");
        // The row shows a project name or a shortened label, so the tooltip carries the whole key.
        name->setFixedToolTip(slice.key);
        // One fixed width for the names makes the bars start at the same x in every row, which is
        // what makes them comparable.
        name->setFixedWidth(150);
        line->addWidget(name);
        line->addWidget(new CostShareBar(barWidth(slice.cost, reference),
                                         project ? projectColor(*project) : P::textSecondary()));
        line->addStretch(1);
        line->addSpacing(6);
        line->addWidget(text(AgentCost::format(slice.cost, locale), moneyFont(), P::textPrimary(), "cost"));
        column->addWidget(r);
    }
    // With 11 projects and a cap of 8, 3 are hidden, and the last line shows that count with the
    // sum of their costs.
    const qsizetype hidden = qsizetype(projects.size()) - shown;
    if (hidden > 0) {
        double rest = 0;
        for (size_t i = size_t(shown); i < projects.size(); ++i)
            rest += projects[i].cost;
        QHBoxLayout *line = nullptr;
        QWidget *r = row(holder, 0, "costProjectsMore", &line);
        line->addWidget(text(L10n::format(L("cost.projects.more"), {qint64(hidden)}), P::font(12), P::textSecondary(), "count"));
        line->addStretch(1);
        line->addWidget(text(AgentCost::format(rest, locale), P::font(12, QFont::Medium, P::Design::monospaced),
                             P::textSecondary(), "cost"));
        column->addWidget(r);
    }
    return new CostCard(L("cost.projects.title"), holder);
}

CostCard *modelsCard(const std::vector<CostSlice> &models, const QLocale &locale)
{
    auto *holder = new QWidget;
    QVBoxLayout *column = rowList(holder);
    const qsizetype shown = shownCount(qsizetype(models.size()), modelCap);
    for (qsizetype i = 0; i < shown; ++i) {
        const CostSlice &slice = models[size_t(i)];
        QHBoxLayout *line = nullptr;
        QWidget *r = row(holder, 11, "costModelRow", &line);
        // The stretch factor gives the name the spare width, so tokens and cost stay at the right
        // edge and a long name is elided in the middle.
        line->addWidget(styled(new ElidedLabel(slice.label, Qt::ElideMiddle), P::font(12, QFont::Normal, P::Design::monospaced),
                               P::textPrimary(), "name"),
                        1);
        tokensAndCost(line, slice, locale);
        column->addWidget(r);
    }
    return new CostCard(L("cost.models.title"), holder);
}

CostCard *sessionsCard(const std::vector<CostSlice> &sessions, const QHash<QString, QString> &titles,
                       const QLocale &locale)
{
    auto *holder = new QWidget;
    QVBoxLayout *column = rowList(holder);
    const qsizetype shown = shownCount(qsizetype(sessions.size()), sessionCap);
    for (qsizetype i = 0; i < shown; ++i) {
        const CostSlice &slice = sessions[size_t(i)];
        QHBoxLayout *line = nullptr;
        QWidget *r = row(holder, 9, "costSessionRow", &line);
        line->addWidget(new Dot(CostView::kindColor(slice), r));
        auto *block = new QWidget(r);
        // The block has its own tooltip, so the key also shows over the parts that the labels do
        // not cover.
        block->setToolTip(slice.key);
        auto *lines = new QVBoxLayout(block);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(1);
        // A title the user gave the live session wins; otherwise the slice's own label is used.
        // The hash must therefore be keyed like slice.key.
        const QString title = titles.value(slice.key, slice.label);
        auto *titleLabel = styled(new ElidedLabel(title, Qt::ElideRight), P::font(12.5, QFont::Medium), P::textPrimary(), "title");
        titleLabel->setFixedToolTip(slice.key);
        titleLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(titleLabel);
        // The second line appears when it adds something: a detail equal to the title would print
        // the same text twice.
        if (slice.detail && *slice.detail != title) {
            auto *detail = styled(new ElidedLabel(*slice.detail, Qt::ElideRight), P::font(10.5), P::textSecondary(), "detail");
            detail->setFixedToolTip(slice.key);
            lines->addWidget(detail);
        }
        line->addWidget(block, 1);
        tokensAndCost(line, slice, locale);
        column->addWidget(r);
    }
    const qsizetype hidden = qsizetype(sessions.size()) - shown;
    if (hidden >= 1)
        column->addWidget(text(L10n::format(L("cost.sessions.more"), {qint64(hidden)}), P::font(12), P::textSecondary(),
                               "costSessionsMore"));
    return new CostCard(L("cost.sessions.title"), holder);
}

} // namespace CostLists

// `fill` is a width in pixels as barWidth() returns it, not a fraction: 84 means half the track,
// and 0.5 would be next to nothing.
CostShareBar::CostShareBar(double fill, const QColor &color, QWidget *parent)
    : QWidget(parent), m_fill(fill), m_color(color)
{
    setFixedSize(int(CostLists::barTrack), 6);
}

void CostShareBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    // A radius of 3 is half the height of 6, which gives the track and the fill their round ends.
    track.addRoundedRect(QRectF(rect()), 3, 3);
    p.fillPath(track, P::white(0.06));
    QPainterPath fill;
    fill.addRoundedRect(QRectF(0, 0, m_fill, height()), 3, 3);
    p.fillPath(fill, m_color);
}

} // namespace kavrit
