/*
 * Builds a settings panel that edits the service's RevozevConfig and the selected project's build,
 * test and dev commands. The constructor creates the rows with empty labels and registers them in
 * lookup maps by string key, then calls retranslate(), which fills in the words and ends in
 * refresh() to load the values. A user's change to the config goes through write(), which hands a
 * whole changed copy to the service, while a command edit goes through editCommand(). The
 * service's stateChanged leads back to refresh(), which sets the controls in ways that do not
 * start another write.
 */
#include "app/views/orchestrator/RevozevSettingsSection.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/SessionMarks.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/views/orchestrator/RevozevModelPicker.h"
#include "app/views/orchestrator/RevozevViewKit.h"
#include "app/views/settings/SettingsKit.h"
#include "core/orchestrator/RevozevRouting.h"
#include "core/orchestrator/RevozevTier.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kavrit {
namespace {

namespace T = ThemePalette;
using RevozevViewKit::Card;
using RevozevViewKit::Glyph;
using RevozevViewKit::label;

// Icon and colour of one tier's row. The order of the list below is the order of the rows in the
// routing card.
struct TierLook {
    RevozevTier tier;
    const char *symbol;
    QColor color;
};

const QList<TierLook> &tierLooks()
{
    // Built on the first call rather than at program start, so the theme colours are read once, at
    // that moment, and kept from then on.
    static const QList<TierLook> looks = {
        {RevozevTier::deep, "flame", T::red()},
        {RevozevTier::standard, "hammer", T::blue()},
        {RevozevTier::quick, "bolt", T::green()},
    };
    return looks;
}

// One row with minus and plus buttons. `low` and `high` are inclusive and count in the unit shown
// on screen, which need not be the unit the config stores.
struct Stepper {
    const char *field;
    const char *titleKey;
    int low;
    int high;
};

// The stall limits are in minutes although the config field holds seconds: 2 to 30 here is 120 to
// 1800 in stallSeconds. stepperShown() and step() do the conversion.
const Stepper steppers[] = {
    {"maxConcurrent", "revozev.config.maxConcurrent", 1, 20},
    {"maxRetries", "revozev.config.maxRetries", 0, 3},
    {"stallSeconds", "revozev.config.stall", 2, 30},
};

// A hairline between two rows of a card, indented from the leading edge.
class RowDivider : public QWidget {
public:
    explicit RowDivider(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Starts 14 px in and runs to the right edge: at a width of 400 the line covers x 14 to
        // 400. The 14 matches the left margin of the rows, so the line begins under their content.
        p.fillRect(QRectF(14, 0, width() - 14, 1), T::white(0.08));
    }
};

// Makes an empty card whose layout is a QVBoxLayout without margins or spacing. Rows bring their
// own margins, which lets dividers reach the card's right edge.
Card *newCard(QWidget *parent)
{
    auto *card = new Card(T::white(0.055), T::hairline(), 10, parent);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return card;
}

// The cast is unchecked, so pass a card made by newCard(), whose layout is known to be a
// QVBoxLayout.
QVBoxLayout *rowsOf(QWidget *card)
{
    return static_cast<QVBoxLayout *>(card->layout());
}

// Gives the number as displayed; step() parses it back as its starting point. A name other than
// the first two is treated as the stall time, where whole-number division drops the rest: 150
// seconds shows as 2.
QString stepperShown(const RevozevConfig &config, const QString &field)
{
    if (field == u"maxConcurrent")
        return QString::number(config.maxConcurrent);
    if (field == u"maxRetries")
        return QString::number(config.maxRetries);
    return QString::number(config.stallSeconds / 60);
}

} // namespace

RevozevSettingsSection::RevozevSettingsSection(RevozevService &service, SelectedProject selectedProject, QWidget *parent)
    : QWidget(parent), m_service(service), m_selectedProject(std::move(selectedProject))
{
    setObjectName(QStringLiteral("revozevSettings"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    // Creates a label without words and records it with its translation key. retranslate() sets
    // the words, both at the end of construction and on a language change, so a label made through
    // this helper needs no further handling.
    const auto text = [this](const char *key, const QFont &font, const QColor &color, QWidget *parent, bool wrap = false) {
        QLabel *l = label(QString(), font, color, parent, wrap);
        m_texts.append({l, QString::fromLatin1(key)});
        return l;
    };

    auto *heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(new Glyph(QStringLiteral("wand.and.stars"), 11, T::accent(), this));
    QFont caption = T::font(9.5, QFont::DemiBold);
    caption.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    heading->addWidget(label(QStringLiteral("REVOZEV"), caption, T::textSecondary(), this));
    heading->addStretch(1);
    column->addLayout(heading);

    // Routing.
    Card *routing = newCard(this);
    routing->setObjectName(QStringLiteral("revozevRoutingCard"));
    // Adds one routing row and, beneath it, a warning line about the pin. Both are registered
    // under `role`, and refresh() looks them up by that same string without a null check, so the
    // two places must use identical names.
    const auto roleRow = [&](const QString &role, const char *symbol, const QColor &color, const char *titleKey,
                             const char *subtitleKey, std::function<void(const std::optional<WorkerAssignment> &)> apply) {
        auto *row = new QWidget(routing);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(14, 10, 14, 10);
        h->setSpacing(12);
        auto *icon = new Glyph(QString::fromLatin1(symbol), 12, color, row);
        icon->setFixedWidth(18);
        h->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(text(titleKey, T::font(12.5), T::textPrimary(), row));
        if (subtitleKey)
            texts->addWidget(text(subtitleKey, T::font(11), T::textSecondary(), row, true));
        else
            texts->addWidget(label(QString(), T::font(11), T::textSecondary(), row, true));
        h->addLayout(texts, 1);
        auto *chip = new RevozevModelPickerChip(m_service, row);
        chip->setObjectName(QStringLiteral("revozevChip.") + role);
        // Moving is fine because `apply` is this call's own copy; the connection keeps it for as
        // long as the chip and this section live.
        connect(chip, &RevozevModelPickerChip::picked, this, std::move(apply));
        h->addWidget(chip);
        m_chips.insert(role, chip);
        rowsOf(routing)->addWidget(row);

        auto *warning = new QWidget(routing);
        auto *w = new QHBoxLayout(warning);
        // Lines the warning up with the title above it: 14 of margin plus 18 of icon and 12 of
        // spacing gives 44.
        w->setContentsMargins(14 + 30, 0, 14, 10);
        w->setSpacing(6);
        w->addWidget(new Glyph(QStringLiteral("exclamationmark.triangle.fill"), 9, T::amber(), warning), 0, Qt::AlignTop);
        w->addWidget(text("revozev.config.pinnedWarning", T::font(9.5, QFont::DemiBold), T::amber(), warning, true), 1);
        m_warnings.insert(role, warning);
        rowsOf(routing)->addWidget(warning);
    };
    // Choosing Auto arrives as an empty optional, so assigning the pick either sets the pin or
    // clears it.
    roleRow(QStringLiteral("planner"), "brain", T::accent(), "revozev.config.planner", "revozev.config.plannerBody",
            [this](const std::optional<WorkerAssignment> &pick) { write([&](RevozevConfig &c) { c.plannerPinned = pick; }); });
    rowsOf(routing)->addWidget(new RowDivider(routing));
    // The planner's divider is already in place and each tier adds one after itself, so the
    // reviewer row that follows the loop is separated too, with no divider trailing at the end of
    // the card.
    for (const TierLook &look : tierLooks()) {
        const QString raw = RevozevTiers::toRaw(look.tier);
        // Looked up by the tier's raw name. These strings must equal what RevozevTiers::toRaw()
        // returns, since a miss would yield null translation keys.
        static const QHash<QString, QPair<const char *, const char *>> keys = {
            {QStringLiteral("deep"), {"revozev.tier.deep", "revozev.config.tier.deep"}},
            {QStringLiteral("standard"), {"revozev.tier.standard", "revozev.config.tier.standard"}},
            {QStringLiteral("quick"), {"revozev.tier.quick", "revozev.config.tier.quick"}},
        };
        // `raw` is captured by value because the handler runs long after this loop iteration has
        // ended.
        roleRow(raw, look.symbol, look.color, keys.value(raw).first, keys.value(raw).second,
                [this, raw](const std::optional<WorkerAssignment> &pick) {
                    write([&](RevozevConfig &c) {
                        // Auto for a tier is stored as the absence of its key, which is how
                        // refresh() reads it back.
                        if (pick)
                            c.pinned.insert(raw, *pick);
                        else
                            c.pinned.remove(raw);
                    });
                });
        rowsOf(routing)->addWidget(new RowDivider(routing));
    }
    roleRow(QStringLiteral("reviewer"), "eye", T::amber(), "revozev.config.reviewer", "revozev.config.reviewerBody",
            [this](const std::optional<WorkerAssignment> &pick) { write([&](RevozevConfig &c) { c.reviewerPinned = pick; }); });
    column->addWidget(routing);

    // Behaviour.
    Card *behaviour = newCard(this);
    behaviour->setObjectName(QStringLiteral("revozevBehaviourCard"));
    struct SwitchRow {
        const char *field;
        const char *titleKey;
        const char *subtitleKey;
        // Pointer to the config field the switch edits, so that one handler can serve all the
        // switches.
        bool RevozevConfig::*member;
    };
    const SwitchRow switchRows[] = {
        {"quotaAware", "revozev.config.quotaAware", "revozev.config.quotaAwareBody", &RevozevConfig::quotaAware},
        {"planCritique", "revozev.config.critique", "revozev.config.critiqueBody", &RevozevConfig::planCritique},
        {"workersInTerminals", "revozev.config.terminals", "revozev.config.terminalsBody", &RevozevConfig::workersInTerminals},
        {"ultraPlanning", "revozev.config.ultra", "revozev.config.ultra.subtitle", &RevozevConfig::ultraPlanning},
    };
    bool first = true;
    // Puts a divider before every row but the first. The flag is shared by the switches, the
    // steppers and the autonomy row, so the line between two of these groups comes out right as
    // well.
    const auto divide = [&] {
        if (!first)
            rowsOf(behaviour)->addWidget(new RowDivider(behaviour));
        first = false;
    };
    for (const SwitchRow &s : switchRows) {
        divide();
        auto *row = new QWidget(behaviour);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(14, 10, 14, 10);
        h->setSpacing(12);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        // This title is a ShimmerText instead of a plain label, so it is not in m_texts.
        // retranslate() sets its words separately, and refresh() turns its effect on and off with
        // the setting.
        if (s.member == &RevozevConfig::ultraPlanning) {
            m_ultraTitle = new ShimmerText(QString(), T::font(12.5), false, row);
            texts->addWidget(m_ultraTitle);
        } else {
            texts->addWidget(text(s.titleKey, T::font(12.5), T::textPrimary(), row));
        }
        texts->addWidget(text(s.subtitleKey, T::font(11), T::textSecondary(), row, true));
        h->addLayout(texts, 1);
        auto *toggle = new SettingsKit::Switch(row, true);
        toggle->setObjectName(QStringLiteral("revozevSwitch.") + QString::fromLatin1(s.field));
        // Copied out because `s` refers to an array local to the constructor, which is gone by the
        // time the switch is used.
        const auto member = s.member;
        // toggled also fires when code changes the state, not just on a click. That is why
        // refresh() blocks the switch's signals before setting it.
        connect(toggle, &QAbstractButton::toggled, this,
                [this, member](bool on) { write([&](RevozevConfig &c) { c.*member = on; }); });
        h->addWidget(toggle, 0, Qt::AlignVCenter);
        m_switches.insert(QString::fromLatin1(s.field), toggle);
        rowsOf(behaviour)->addWidget(row);
    }
    for (const Stepper &s : steppers) {
        divide();
        const QString field = QString::fromLatin1(s.field);
        auto *row = new QWidget(behaviour);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(14, 8, 14, 8);
        h->setSpacing(8);
        h->addWidget(text(s.titleKey, T::font(12.5), T::textPrimary(), row, true), 1);
        auto *value = label(QString(), T::font(13, QFont::DemiBold), T::textPrimary(), row);
        m_stepperValues.insert(field, value);
        h->addWidget(value);
        auto *buttons = new Card(T::white(0.05), T::hairline(), 5, row);
        auto *b = new QHBoxLayout(buttons);
        b->setContentsMargins(0, 0, 0, 0);
        b->setSpacing(0);
        // The same code makes both buttons; the sign picks the object name and the symbol. For
        // maxRetries the names are revozevStep.maxRetries.down and revozevStep.maxRetries.up.
        for (const int delta : {-1, +1}) {
            auto *button = new QToolButton(buttons);
            button->setObjectName(QStringLiteral("revozevStep.%1.%2").arg(field, delta < 0 ? u"down" : u"up"));
            button->setText(delta < 0 ? QStringLiteral("\u2212") : QStringLiteral("+"));
            button->setFixedSize(22, 20);
            button->setAutoRaise(true);
            button->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; background: transparent; }")
                                      .arg(cssColor(T::textPrimary())));
            connect(button, &QToolButton::clicked, this, [this, field, delta] { step(field, delta); });
            b->addWidget(button);
        }
        h->addWidget(buttons);
        rowsOf(behaviour)->addWidget(row);
    }
    {
        divide();
        auto *row = new QWidget(behaviour);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(14, 10, 14, 10);
        h->setSpacing(12);
        // What Careful asks, and what codex runs unasked by its own design.
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(text("revozev.config.autonomy", T::font(12.5), T::textPrimary(), row));
        QLabel *careful = text("revozev.config.autonomy.subtitle", T::font(11), T::textSecondary(), row, true);
        careful->setObjectName(QStringLiteral("revozevAutonomySubtitle"));
        texts->addWidget(careful);
        h->addLayout(texts, 1);
        auto *segments = new Card(T::white(0.05), T::hairline(), 6, row);
        segments->setFixedWidth(220);
        auto *s = new QHBoxLayout(segments);
        s->setContentsMargins(2, 2, 2, 2);
        s->setSpacing(2);
        auto *group = new QButtonGroup(segments);
        // Exclusive, so checking one segment unchecks the other and a click on the checked segment
        // cannot leave both off.
        group->setExclusive(true);
        const QPair<WorkerCLI::Autonomy, const char *> choices[] = {
            {WorkerCLI::Autonomy::autonomous, "revozev.config.autonomy.autonomous"},
            {WorkerCLI::Autonomy::careful, "revozev.config.autonomy.careful"},
        };
        for (const auto &[autonomy, key] : choices) {
            auto *button = new QToolButton(segments);
            button->setCheckable(true);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            button->setFixedHeight(22);
            button->setFont(T::font(11.5, QFont::Medium));
            button->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; border-radius: 4px; background: transparent; }"
                                                 " QToolButton:checked { color: %2; background: %3; }")
                                      .arg(cssColor(T::textSecondary()), cssColor(T::textPrimary()), cssColor(T::white(0.12))));
            group->addButton(button);
            s->addWidget(button);
            const WorkerCLI::Autonomy choice = autonomy;
            // Listens to clicked, which setChecked() does not emit, so refresh() can set the
            // segments without causing a write. A click on the segment already in force still
            // arrives here, and the comparison keeps it from saving the config again.
            connect(button, &QToolButton::clicked, this, [this, choice] {
                if (m_config.autonomy != choice)
                    write([&](RevozevConfig &c) { c.autonomy = choice; });
            });
            m_segments.insert(WorkerAutonomy::toRaw(autonomy), button);
            m_texts.append({nullptr, QString::fromLatin1(key)});
            // The key travels on the button itself, because m_texts pairs keys with labels and a
            // button is not one. retranslate() reads this property.
            button->setProperty("textKey", QString::fromLatin1(key));
        }
        h->addWidget(segments, 0, Qt::AlignVCenter);
        rowsOf(behaviour)->addWidget(row);
    }
    column->addWidget(behaviour);

    // The selected project's commands.
    m_commandsCard = newCard(this);
    m_commandsCard->setObjectName(QStringLiteral("revozevCommandsCard"));
    auto *header = new QWidget(m_commandsCard);
    auto *hh = new QHBoxLayout(header);
    hh->setContentsMargins(14, 10, 14, 6);
    hh->setSpacing(6);
    // refresh() casts this widget back to Card to give it the project's colour, so it has to
    // remain a Card.
    m_commandsDot = new Card(T::textSecondary(), Qt::transparent, -1, header, 0);
    m_commandsDot->setFixedSize(7, 7);
    hh->addWidget(m_commandsDot);
    hh->addWidget(text("revozev.config.commands", T::font(12.5), T::textPrimary(), header));
    m_commandsProject = label(QString(), T::font(11), T::textSecondary(), header);
    hh->addWidget(m_commandsProject);
    hh->addStretch(1);
    rowsOf(m_commandsCard)->addWidget(header);
    const QPair<const char *, const char *> fields[] = {
        {"build", "revozev.config.build"}, {"test", "revozev.config.test"}, {"dev", "revozev.config.dev"}};
    // One grid, so the names share the width of the longest in any language.
    auto *rows = new QWidget(m_commandsCard);
    auto *grid = new QGridLayout(rows);
    grid->setContentsMargins(14, 3, 14, 3);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    // The name column is at least 82 px wide and grows for longer words; the stretch on column 1
    // gives the remaining width to the input fields.
    grid->setColumnMinimumWidth(0, 82);
    grid->setColumnStretch(1, 1);
    int line = 0;
    for (const auto &[field, key] : fields) {
        QLabel *name = text(key, T::font(11), T::textSecondary(), rows);
        grid->addWidget(name, line, 0);
        auto *edit = new QLineEdit(rows);
        edit->setObjectName(QStringLiteral("revozevCommand.") + QString::fromLatin1(field));
        edit->setFont(T::font(10.5, QFont::Medium, T::Design::monospaced));
        edit->setFrame(false);
        edit->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border-radius: 4px; padding: 4px 6px; }")
                                .arg(cssColor(T::textPrimary()), cssColor(T::white(0.05))));
        const QString name_ = QString::fromLatin1(field);
        // textEdited reports typing but not setText(), so filling the fields in refresh() does not
        // write the commands back to the service.
        connect(edit, &QLineEdit::textEdited, this, [this, name_](const QString &value) { editCommand(name_, value); });
        grid->addWidget(edit, line, 1);
        m_fields.insert(name_, edit);
        ++line;
    }
    rowsOf(m_commandsCard)->addWidget(rows);
    rowsOf(m_commandsCard)->addSpacing(6);
    column->addWidget(m_commandsCard);

    // Connected after the rows exist, since refresh() dereferences chips, warnings, switches and
    // fields straight from the maps. The same holds for the retranslate() call below, which also
    // performs the first load of the values.
    connect(&service, &RevozevService::stateChanged, this, &RevozevSettingsSection::refresh);
    connect(&L10n::shared(), &L10n::languageChanged, this, &RevozevSettingsSection::retranslate);
    retranslate();
}

// Sets the words from the keys recorded during construction, then reloads the values. It can run
// any number of times, because the keys are kept and never replaced by their translations.
void RevozevSettingsSection::retranslate()
{
    for (const auto &[label, key] : std::as_const(m_texts))
        if (label)
            label->setText(L10n::shared().text(key));
    for (QAbstractButton *segment : std::as_const(m_segments))
        segment->setText(L10n::shared().text(segment->property("textKey").toString()));
    if (m_ultraTitle)
        m_ultraTitle->setText(L("revozev.config.ultra"));
    refresh();
}

// Finds what Auto would choose for the planner by routing a copy of the config with the planner's
// pin removed. With the pin left in, the chip could not tell the pinned choice from the automatic
// one. The rest of the config still counts.
std::optional<WorkerAssignment> RevozevSettingsSection::plannerPreview() const
{
    RevozevConfig config = m_config;
    config.plannerPinned.reset();
    return RevozevRouting::plannerAssignment(config, m_service.availableWorkers(), m_service.modelQuotaRemaining(),
                                             m_service.modelCatalog());
}

// Uses a default-constructed config, so the result follows the service's workers, quota, stats and
// catalogue but not the choices made in this section.
std::optional<WorkerAssignment> RevozevSettingsSection::tierPreview(RevozevTier tier) const
{
    // Every pin and the quota switch left aside: what plain Auto would pick.
    return RevozevRouting::assignment(tier, RevozevConfig(), m_service.availableWorkers(), m_service.quotaRemaining(),
                                      m_service.stats(), m_service.modelCatalog());
}

// A reviewer is chosen in relation to an author, so the automatic pick of the standard tier stands
// in as that author, even when the user has pinned that tier to something else. Without an author
// there is no preview.
std::optional<WorkerAssignment> RevozevSettingsSection::reviewerPreview() const
{
    const auto author = tierPreview(RevozevTier::standard);
    if (!author)
        return std::nullopt;
    RevozevConfig config = m_config;
    config.reviewerPinned.reset();
    return RevozevRouting::reviewer(*author, config, m_service.availableWorkers(), m_service.quotaRemaining(),
                                    m_service.modelCatalog());
}

// Reloads every control from the service. It runs on each stateChanged, including those that
// follow this section's own writes, so nothing in it may trigger another write.
void RevozevSettingsSection::refresh()
{
    // Must come first: plannerPreview() and reviewerPreview() start from m_config and would
    // otherwise work on the previous settings.
    m_config = m_service.config();
    m_chips.value(QStringLiteral("planner"))->setAssignment(m_config.plannerPinned, plannerPreview(), true);
    m_warnings.value(QStringLiteral("planner"))->setVisible(m_config.plannerPinned.has_value());
    for (const TierLook &look : tierLooks()) {
        const QString raw = RevozevTiers::toRaw(look.tier);
        const auto pinned = m_config.pinned.constFind(raw);
        // A missing key becomes an empty optional, which shows the chip as Auto and hides the
        // warning under it.
        const std::optional<WorkerAssignment> current =
            pinned != m_config.pinned.constEnd() ? std::optional(*pinned) : std::nullopt;
        m_chips.value(raw)->setAssignment(current, tierPreview(look.tier), true);
        m_warnings.value(raw)->setVisible(current.has_value());
    }
    m_chips.value(QStringLiteral("reviewer"))->setAssignment(m_config.reviewerPinned, reviewerPreview(), true);
    m_warnings.value(QStringLiteral("reviewer"))->setVisible(m_config.reviewerPinned.has_value());

    const QPair<const char *, bool> switches[] = {{"quotaAware", m_config.quotaAware},
                                                  {"planCritique", m_config.planCritique},
                                                  {"workersInTerminals", m_config.workersInTerminals},
                                                  {"ultraPlanning", m_config.ultraPlanning}};
    for (const auto &[field, on] : switches) {
        QAbstractButton *toggle = m_switches.value(QString::fromLatin1(field));
        // Without the blocker, a switch whose state differs from the new config would emit toggled
        // and call write(), so a change coming from the service would be saved once more from
        // here.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(on);
        // Nothing connected to the switch's signals ran while they were blocked, so the repaint is
        // requested explicitly.
        toggle->update();
    }
    m_ultraTitle->setActive(m_config.ultraPlanning);
    for (const Stepper &s : steppers)
        m_stepperValues.value(QString::fromLatin1(s.field))->setText(stepperShown(m_config, QString::fromLatin1(s.field)));
    // Iteration order does not matter. Qt ignores setChecked(false) on the checked button of an
    // exclusive group, but checking the right segment then unchecks the old one.
    for (auto it = m_segments.cbegin(); it != m_segments.cend(); ++it)
        it.value()->setChecked(it.key() == WorkerAutonomy::toRaw(m_config.autonomy));

    // The project is asked for anew on every refresh, as the selection can change in between. A
    // missing callback counts as no project; the card is then hidden and its fields keep their
    // former text until a project is shown again.
    m_project = m_selectedProject ? m_selectedProject() : std::nullopt;
    m_commandsCard->setVisible(m_project.has_value());
    if (!m_project)
        return;
    static_cast<Card *>(m_commandsDot)->setColors(projectColor(*m_project), Qt::transparent, 0);
    m_commandsProject->setText(m_project->name);
    const RevozevCommands commands = m_service.commands(*m_project);
    const QPair<const char *, std::optional<QString>> values[] = {
        {"build", commands.build}, {"test", commands.test}, {"dev", commands.dev}};
    for (const auto &[field, value] : values) {
        QLineEdit *edit = m_fields.value(QString::fromLatin1(field));
        // An unset command shows as an empty field. Equal text is left alone because setText()
        // moves the cursor to the end, which would disturb someone typing in the middle of a
        // command when a refresh arrives.
        if (edit->text() != value.value_or(QString()))
            edit->setText(value.value_or(QString()));
    }
}

// Returns the number as currently displayed, or an empty string for a field that has no stepper.
QString RevozevSettingsSection::stepperText(const QString &field) const
{
    return m_stepperValues.value(field) ? m_stepperValues.value(field)->text() : QString();
}

// Null when no segment was built for the given value.
QAbstractButton *RevozevSettingsSection::autonomySegment(WorkerCLI::Autonomy autonomy) const
{
    return m_segments.value(WorkerAutonomy::toRaw(autonomy));
}

// Moves a setting by `delta` in display units and does nothing for an unknown field name. The
// label is not touched here; it changes when refresh() runs.
void RevozevSettingsSection::step(const QString &field, int delta)
{
    for (const Stepper &s : steppers) {
        if (field != QLatin1String(s.field))
            continue;
        const int now = stepperShown(m_config, field).toInt();
        // At or beyond the limit in the direction of the click, nothing is written.
        if ((delta > 0 && now >= s.high) || (delta < 0 && now <= s.low))
            return;
        // The clamp matters for a stored value outside the range: with maxConcurrent at 25, a
        // click on minus gives 24, which is brought down to 20.
        const int next = std::clamp(now + delta, s.low, s.high);
        write([&](RevozevConfig &c) {
            if (field == u"maxConcurrent")
                c.maxConcurrent = next;
            else if (field == u"maxRetries")
                c.maxRetries = next;
            else
                c.stallSeconds = qint64(next) * 60;
        });
    }
}

// The shared way to change the config: `change` edits a copy of m_config, and the whole copy goes
// to the service. Fields it leaves alone are sent back as last loaded. It runs before this
// returns, so callers may capture locals by reference.
void RevozevSettingsSection::write(const std::function<void(RevozevConfig &)> &change)
{
    RevozevConfig config = m_config;
    change(config);
    // Updated before the service is told, so that m_config already holds the new values while any
    // handlers of the service's change run.
    m_config = config;
    // The service saves the whole settings file and publishes the change back here.
    m_service.setConfig(config);
}

// Stores one command of the project shown at the last refresh, at every keystroke. The commands
// are read from the service first, so the two that were not edited keep their current values.
void RevozevSettingsSection::editCommand(const QString &field, const QString &text)
{
    // Without a project there is no path to store the commands under.
    if (!m_project)
        return;
    RevozevCommands commands = m_service.commands(*m_project);
    // Untrimmed: a blank is a command line of its own; only an empty field clears it.
    const std::optional<QString> value = text.isEmpty() ? std::nullopt : std::optional(text);
    if (field == u"build")
        commands.build = value;
    else if (field == u"test")
        commands.test = value;
    else
        commands.dev = value;
    m_service.setCommands(m_project->path, commands);
}

} // namespace kavrit
