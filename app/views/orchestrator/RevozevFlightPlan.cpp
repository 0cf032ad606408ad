/*
 * Lays out a fixed table of steps as a three-column grid of cards, with a row of assurances under
 * a divider. The constructor builds the widgets once, with empty texts, and keeps the changing
 * labels in lists that run parallel to the tables. refresh then walks tables and lists by the same
 * index to fill in the words, at the start, on a language change and on the service's
 * stateChanged. While the view is not live, refresh just marks itself stale, and setLive runs the
 * missed one later.
 */
#include "app/views/orchestrator/RevozevFlightPlan.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/ShellKit.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/views/orchestrator/RevozevViewKit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kavrit {
namespace {

namespace T = ThemePalette;
using RevozevViewKit::Card;
using RevozevViewKit::Glyph;
using RevozevViewKit::label;

// A symbol and the translation key of the sentence beside it. The key is looked up in refresh, not
// when the widgets are built, so a language change reaches it.
struct Assurance {
    const char *symbol;
    const char *key;
};

// The order here is the order on screen, and refresh pairs entry i with label i.
const Assurance assurances[] = {
    {"lock.shield", "revozev.composer.assurance.isolated"},
    {"waveform.path.ecg", "revozev.composer.assurance.visible"},
    {"hand.raised", "revozev.composer.assurance.merge"},
};

// The 32-point tile behind a step's symbol.
class StepTile : public QWidget {
public:
    // A gate tints both the tile and its symbol with the accent; other steps get a faint white
    // tile and a secondary-coloured symbol.
    StepTile(QString symbol, bool gate, QWidget *parent) : QWidget(parent), m_symbol(std::move(symbol)), m_gate(gate)
    {
        setFixedSize(32, 32);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(shape, m_gate ? T::withOpacity(T::accent(), 0.11) : T::white(0.05));
        platform::SymbolGlyphs::paint(p, QRectF(rect()), m_symbol, m_gate ? T::accent() : T::textSecondary(),
                                      symbolPixels(12));
    }

private:
    QString m_symbol;
    bool m_gate;
};

} // namespace

// Built on the first call and kept until the program ends, so references into it stay valid. The
// position of an entry is its identity: it gives the card its number and grid cell, and it is the
// index stepBody and showsGate take.
const QList<RevozevFlightPlan::Step> &RevozevFlightPlan::steps()
{
    static const QList<Step> table = {
        {"doc.text.magnifyingglass", "revozev.composer.step.read.title", "revozev.composer.step.read.body", false},
        {"point.3.connected.trianglepath.dotted", "revozev.composer.step.plan.title", "revozev.composer.step.plan.body", true},
        {"square.3.layers.3d", "revozev.composer.step.build.title", "revozev.composer.step.build.body", false},
        {"checkmark.shield", "revozev.composer.step.verify.title", "revozev.composer.step.verify.body", false},
        {"arrow.triangle.branch", "revozev.composer.step.review.title", "revozev.composer.step.review.body", false},
        {"arrow.triangle.merge", "revozev.composer.step.deliver.title", "revozev.composer.step.deliver.body", true},
    };
    return table;
}

// Builds the structure only. Nothing here adds or removes a card later, so the label lists keep
// the length of their tables and refresh can index them without checks.
RevozevFlightPlan::RevozevFlightPlan(RevozevService &service, QWidget *parent) : QWidget(parent), m_service(service)
{
    setObjectName(QStringLiteral("revozevFlightPlan"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    m_title = label(QString(), T::font(15, QFont::DemiBold), T::textPrimary(), this);
    m_body = label(QString(), T::font(11), T::textSecondary(), this, true);
    column->addWidget(m_title);
    column->addSpacing(6);
    column->addWidget(m_body);
    column->addSpacing(16);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    for (int i = 0; i < steps().size(); ++i) {
        const Step &step = steps()[i];
        auto *card = new Card(step.gate ? T::withOpacity(T::accent(), 0.035) : T::withOpacity(T::white(0.055), 0.55),
                              step.gate ? T::withOpacity(T::accent(), 0.18) : T::hairline(), 8, this);
        card->setObjectName(QStringLiteral("revozevStep.%1").arg(i + 1));
        card->setProperty("gate", step.gate);
        card->setMinimumHeight(112);
        // An explicit minimum overrides the one the layout would derive from the labels, so a
        // narrow window can squeeze the cards and let their text wrap.
        card->setMinimumWidth(10);
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(12);
        row->addWidget(new StepTile(QString::fromLatin1(step.symbol), step.gate, card), 0, Qt::AlignTop);
        auto *text = new QVBoxLayout;
        text->setSpacing(4);
        auto *header = new QHBoxLayout;
        header->setSpacing(6);
        // Numbered from one and padded to two digits: index 0 shows as 01.
        header->addWidget(label(QString::asprintf("%02d", i + 1), T::font(10.5, QFont::Medium),
                                T::withOpacity(T::textSecondary(), 0.65), card));
        auto *title = label(QString(), T::font(13, QFont::DemiBold), T::textPrimary(), card, true);
        header->addWidget(title, 1);
        text->addLayout(header);
        auto *body = label(QString(), T::font(11), T::textSecondary(), card, true);
        text->addWidget(body);
        QLabel *badge = nullptr;
        if (step.gate) {
            badge = label(QString(), RevozevViewKit::tracked(T::font(9.5, QFont::DemiBold), 0.6), T::accent(), card);
            text->addWidget(badge);
        }
        text->addStretch(1);
        row->addLayout(text, 1);
        m_stepTitles.append(title);
        m_stepBodies.append(body);
        // Appended even when null, so that the badge list stays in step with the titles and
        // bodies. showsGate relies on the null to tell the plain steps apart.
        m_gateBadges.append(badge);
        // Fills the grid row by row, three to a row: index 4 lands in row 1, column 1.
        grid->addWidget(card, i / 3, i % 3);
    }
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    column->addLayout(grid);

    column->addSpacing(16);
    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    // A plain QWidget takes its background from the palette's Window role once auto-fill is on,
    // which is how this one-pixel strip gets its colour.
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, T::white(0.08));
    divider->setPalette(palette);
    column->addWidget(divider);
    column->addSpacing(16);

    auto *assuranceGrid = new QGridLayout;
    assuranceGrid->setHorizontalSpacing(12);
    assuranceGrid->setVerticalSpacing(8);
    int index = 0;
    for (const Assurance &a : assurances) {
        auto *cell = new QWidget(this);
        // As with the step cards, this lets the cell get narrower than its text would ask for.
        cell->setMinimumWidth(10);
        auto *row = new QHBoxLayout(cell);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(new Glyph(QString::fromLatin1(a.symbol), 11, T::green(), cell), 0, Qt::AlignTop);
        auto *text = label(QString(), T::font(11), T::textSecondary(), cell, true);
        row->addWidget(text, 1);
        m_assurances.append(text);
        assuranceGrid->addWidget(cell, 0, index);
        assuranceGrid->setColumnStretch(index, 1);
        ++index;
    }
    column->addLayout(assuranceGrid);

    connect(&service, &RevozevService::stateChanged, this, &RevozevFlightPlan::refresh);
    connect(&L10n::shared(), &L10n::languageChanged, this, &RevozevFlightPlan::refresh);
    // Runs last because it indexes the lists filled above. m_live starts out true, so this call
    // does set the texts.
    refresh();
}

// value() gives null for an index outside the list, so an unknown step yields an empty string.
QString RevozevFlightPlan::stepBody(int index) const
{
    return m_stepBodies.value(index) ? m_stepBodies[index]->text() : QString();
}

// False both for a step without a badge and for an index outside the list.
bool RevozevFlightPlan::showsGate(int index) const
{
    return m_gateBadges.value(index) != nullptr;
}

// Going off changes nothing on screen. Coming back refreshes only if a change arrived in between,
// and several missed changes cost one refresh.
void RevozevFlightPlan::setLive(bool live)
{
    m_live = live;
    if (live && m_stale)
        refresh();
}

// Sets each text again from its key, whatever triggered the call, so it can run any number of
// times.
void RevozevFlightPlan::refresh()
{
    // Nothing is queued: one flag is enough, because a later refresh reads the current language
    // and configuration anyway.
    if (!m_live) {
        m_stale = true;
        return;
    }
    m_stale = false;
    m_title->setText(L("revozev.composer.flightPlan.title"));
    m_body->setText(L("revozev.composer.flightPlan.body"));
    for (int i = 0; i < steps().size(); ++i) {
        const Step &step = steps()[i];
        m_stepTitles[i]->setText(L(step.titleKey));
        QString body = L(step.bodyKey);
        // Compared by content, as == on two char pointers would compare addresses. This is the one
        // body with a value to fill in, and the limit is read from the service on each pass, so a
        // changed setting shows after the next stateChanged. Renaming the key in the table without
        // this line would leave the placeholder unfilled.
        if (QByteArrayView(step.bodyKey) == QByteArrayView("revozev.composer.step.build.body"))
            body = L10n::format(body, {m_service.config().maxConcurrent});
        m_stepBodies[i]->setText(body);
        if (m_gateBadges[i])
            m_gateBadges[i]->setText(L("revozev.composer.humanGate"));
    }
    // Bounded by the label list, which the constructor filled with one label per entry of
    // assurances.
    for (int i = 0; i < m_assurances.size(); ++i)
        m_assurances[i]->setText(L(assurances[i].key));
}

void RevozevFlightPlan::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(shape, T::white(0.03));
    p.strokePath(shape, QPen(T::hairline(), 1));
}

} // namespace kavrit
