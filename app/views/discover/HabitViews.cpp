/*
 * Builds a card for one habit cluster and the dialog that edits and installs the skill drafted
 * from it. The card holds no draft state of its own: its buttons call the habit service, the
 * service's draftsChanged signal leads back to sync, and sync rebuilds the action row from the
 * state it reads there. The dialog starts from a finished draft, re-derives its footer as the
 * fields change, and closes as accepted only once the service returns a path. Both keep a
 * reference to the service, which must outlive them.
 */
#include "app/views/discover/HabitViews.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/discover/DiscoverKit.h"
#include "app/services/habits/HabitService.h"
#include "app/views/kit/HoverFade.h"
#include "app/views/kit/RetiredView.h"
#include "app/views/settings/SettingsKit.h"
#include "app/platform/FileReveal.h"
#include "app/platform/SymbolGlyphs.h"
#include "core/history/SessionHistory.h"
#include "core/transcripts/TranscriptText.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavrit {

using namespace ThemePalette;
namespace Glyphs = platform::SymbolGlyphs;

namespace {

// Returned without a parent, so the caller has to put it in a layout, which takes over ownership.
// The colour is written into the style sheet here and stays as it was at that moment.
QPushButton *textButton(const QString &label, double points)
{
    auto *b = new QPushButton(label);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(ThemePalette::font(points));
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0 2px; background: transparent; }")
                         .arg(cssColor(textSecondary())));
    return b;
}

QLabel *symbolLabel(const char *symbol, const QColor &colour, double side)
{
    auto *l = new QLabel;
    l->setPixmap(Glyphs::pixmap(QLatin1String(symbol), colour, side, side));
    l->setFixedSize(int(side), int(side));
    return l;
}

// The upper-casing runs on the translated text, so translations can keep their normal case.
QLabel *blockLabel(const char *key)
{
    QFont f = ThemePalette::font(9.5, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    auto *l = discoverLabel(f, withOpacity(textSecondary(), 0.8));
    l->setText(L(key).toUpper());
    return l;
}

// Empty parts are skipped, so a trailing slash does no harm: "/home/u/app/" gives "app". A path
// with no parts, such as "/" or an empty one, comes back unchanged.
QString folderName(const QString &path)
{
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    return parts.isEmpty() ? path : parts.last();
}

} // namespace

// --- HabitCard ------------------------------------------------------------------------------

HabitCard::HabitCard(HabitService &habits, HabitCluster cluster, std::optional<WorkerCLI> writer, QWidget *parent)
    : QWidget(parent), m_habits(habits), m_cluster(std::move(cluster)), m_writer(std::move(writer)),
      m_hover(new HoverFade(this, hoverMs))
{
    // Makes Qt deliver hover events and repaint the card when the pointer enters or leaves.
    setAttribute(Qt::WA_Hover);
    // The frame follows the fade in its paint; "Ignore" here.
    connect(m_hover, &HoverFade::amountChanged, this, &HabitCard::dimIgnore);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(13, 13, 13, 13);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->setSpacing(9);
    auto *tile = symbolLabel("sparkles", accent(), 26);
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 7px;").arg(cssColor(withOpacity(accent(), 0.12))));
    // Replaces the pixmap that symbolLabel set. What stays from the helper is the fixed 26 by 26
    // size, which the tinted background fills.
    tile->setPixmap(Glyphs::pixmap(QStringLiteral("sparkles"), accent(), 26, 13));
    header->addWidget(tile, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title = discoverLabel(ThemePalette::font(14.5, QFont::DemiBold), textPrimary());
    m_title->setWordWrap(true);
    // Caps the wrapped title at two lines plus two pixels of slack, so a longer title is cut off
    // and does not stretch the card.
    m_title->setMaximumHeight(QFontMetrics(m_title->font()).lineSpacing() * 2 + 2);
    m_meta = discoverLabel(ThemePalette::font(11.5), textSecondary());
    texts->addWidget(m_title);
    texts->addWidget(m_meta);
    header->addLayout(texts, 1);
    column->addLayout(header);
    m_examples = new QWidget;
    auto *examples = new QVBoxLayout(m_examples);
    examples->setContentsMargins(0, 0, 0, 0);
    examples->setSpacing(3);
    column->addWidget(m_examples);
    m_actionRow = new QWidget;
    // The height is fixed so that the row measures the same in each draft state, whether it holds
    // a pill, plain text or a spinner.
    m_actionRow->setFixedHeight(24);
    m_actions = new QHBoxLayout(m_actionRow);
    m_actions->setContentsMargins(0, 0, 0, 0);
    m_actions->setSpacing(8);
    column->addWidget(m_actionRow);
    // The signal is not filtered by cluster, so a change to another habit's draft also rebuilds
    // this card. A language change takes the same path, because sync sets all the card's texts.
    connect(&m_habits, &HabitService::draftsChanged, this, &HabitCard::sync);
    connect(&L10n::shared(), &L10n::languageChanged, this, &HabitCard::sync);
    sync();
}

// An unchanged cluster and writer return early, which keeps the existing buttons in place. The
// writer counts as a change too, since it decides whether the create and retry buttons exist.
void HabitCard::setCluster(HabitCluster cluster, std::optional<WorkerCLI> writer)
{
    if (cluster == m_cluster && writer == m_writer)
        return;
    m_cluster = std::move(cluster);
    m_writer = std::move(writer);
    sync();
}

// Joins the counts, the project and the age with middle dots. One project is given by name,
// several as a count, and none adds nothing.
QString HabitCard::metaLine(const HabitCluster &c, double now)
{
    QStringList parts{L10n::plural(QStringLiteral("habits.times"), c.occurrences),
                      L10n::plural(QStringLiteral("habits.sessions"), c.sessions)};
    const QStringList names = c.projectNames();
    if (names.size() == 1)
        parts << L10n::format(L("habits.inProject"), {names.front()});
    else if (names.size() > 1)
        parts << L10n::plural(QStringLiteral("habits.projects"), names.size());
    if (c.lastAt) {
        Q_UNUSED(now);
        // lastAt is in seconds with a fraction and Qt wants whole milliseconds: 1700000000.5
        // becomes 1700000000500.
        parts << DiscoverText::relativeTimeText(QDateTime::fromMSecsSinceEpoch(qint64(*c.lastAt * 1000)));
    }
    return parts.join(QStringLiteral(" \u00b7 "));
}

// Picks at most two examples, in order, leaving out those identical to the title already shown
// above them. With title "a" and examples "a", "b", "c", "d" the card quotes "b" and "c". The
// comparison uses the full text, before condensing.
QStringList HabitCard::shownExamples(const HabitCluster &c)
{
    QStringList out;
    for (const QString &e : c.examples) {
        if (e == c.title)
            continue;
        out << QStringLiteral("\u201c") + SessionHistory::condense(e, 96) + QStringLiteral("\u201d");
        if (out.size() == 2)
            break;
    }
    return out;
}

// Appends the button to the row and records its label and action in m_buttons, which is what
// actions and trigger work from. The explicit show matters because sync often runs on a card
// already on screen, where a newly added child would otherwise appear only on a later turn of the
// event loop.
void HabitCard::addButton(const QString &label, bool pill, const std::function<void()> &action)
{
    if (pill) {
        auto *b = new PillButton(label);
        connect(b, &Pressable::clicked, this, action);
        m_actions->addWidget(b);
        b->show();
    } else {
        auto *b = textButton(label, 12);
        connect(b, &QPushButton::clicked, this, action);
        m_actions->addWidget(b);
        b->show();
    }
    m_buttons.append({label, action});
}

void HabitCard::addText(const QString &text, const QColor &colour, bool bold)
{
    auto *l = discoverLabel(ThemePalette::font(12, bold ? QFont::DemiBold : QFont::Normal), colour);
    l->setText(text);
    m_actions->addWidget(l);
    l->show();
}

// Brings the whole card in line with m_cluster, m_writer and the service's draft state. It can run
// any number of times, since it clears the example labels and the action row before filling them
// again.
void HabitCard::sync()
{
    m_title->setText(m_cluster.title);
    m_meta->setText(metaLine(m_cluster, double(QDateTime::currentSecsSinceEpoch())));
    QLayout *examples = m_examples->layout();
    while (QLayoutItem *item = examples->takeAt(0)) {
        // These labels can be deleted at once because no click handler runs in them, unlike the
        // buttons below. The widget goes first, as it is reached through the item.
        delete item->widget();
        delete item;
    }
    const QStringList shown = shownExamples(m_cluster);
    for (const QString &e : shown) {
        auto *l = discoverLabel(ThemePalette::font(12), textSecondary());
        l->setText(e);
        examples->addWidget(l);
        l->show();
    }
    // A hidden widget takes no spacing in the column, so a card without examples shows no gap
    // there.
    m_examples->setVisible(!shown.isEmpty());

    // The button whose click changed the draft may still be running: it goes on a later turn.
    retireItems(m_actions);
    // The list and both pointers refer to the row just retired. They are reset before the new row
    // is built, so that dimIgnore and showsSpinner see null in states that have no such widget.
    m_buttons.clear();
    m_ignore = nullptr;
    m_spinner = nullptr;
    // The button actions capture this copy by value, so they go on using the cluster they were
    // built for even if setCluster replaces m_cluster. The service is captured by reference, which
    // binds to the service itself and not to the local name.
    const HabitCluster c = m_cluster;
    HabitService &habits = m_habits;
    const auto state = habits.draftState(c.id);
    auto ignore = [&] {
        addButton(L("habits.dismiss"), false, [&habits, c] { habits.dismiss(c); });
        // Finds the button as the last item of the row, so this must directly follow addButton.
        // Dimming it right away gives the new button the strength that fits the current hover
        // amount.
        m_ignore = m_actions->itemAt(m_actions->count() - 1)->widget();
        dimIgnore();
    };
    using Kind = HabitService::DraftState::Kind;
    // No state means that no draft has been started: the card offers to create one if a writer is
    // there, otherwise it says that none is. Ignoring the habit works either way.
    if (!state) {
        if (m_writer) {
            const WorkerCLI writer = *m_writer;
            addButton(L("habits.create"), true, [&habits, c, writer] { habits.draftSkill(c, writer); });
        } else {
            addText(L("habits.noWriter"), textSecondary());
        }
        m_actions->addStretch(1);
        // Comes after the stretch, which pushes it to the right edge. The drafting, installed and
        // failed rows do not call it, so m_ignore stays null for them.
        ignore();
    } else if (state->kind == Kind::drafting) {
        m_spinner = new SettingsKit::Spinner(12);
        m_actions->addWidget(m_spinner);
        m_spinner->show();
        addText(L10n::format(L("habits.drafting"), {state->cli}), textSecondary());
        m_actions->addStretch(1);
        addButton(L("common.cancel"), false, [&habits, c] { habits.cancelDraft(c); });
    } else if (state->kind == Kind::ready) {
        addButton(L("habits.review"), true, [&habits, c] { habits.setReviewing(c); });
        m_actions->addStretch(1);
        ignore();
    } else if (state->kind == Kind::installed) {
        QLabel *mark = symbolLabel("checkmark", success(), 12);
        m_actions->addWidget(mark);
        mark->show();
        addText(L10n::format(L("habits.installed"), {QStringLiteral("/") + state->slug}), success(), true);
        m_actions->addStretch(1);
        // Copied out of the state so that the action holds its own path after sync has returned.
        const QString path = state->path;
        addButton(L("habits.reveal"), false, [path] { revealFileInFileManager(path); });
    } else {
        // Reached for any kind other than the three tested above. Without a writer the row shows
        // the failure alone, with no button to retry.
        QLabel *mark = symbolLabel("exclamationmark.triangle.fill", warning(), 14);
        m_actions->addWidget(mark);
        mark->show();
        addText(L("habits.failed"), textSecondary());
        m_actions->addStretch(1);
        if (m_writer) {
            const WorkerCLI writer = *m_writer;
            addButton(L("common.retry"), true, [&habits, c, writer] { habits.draftSkill(c, writer); });
        }
    }
}

// Labels in the order they were added, in the current language. Texts, marks and the spinner are
// not among them.
QStringList HabitCard::actions() const
{
    QStringList out;
    for (const auto &b : m_buttons)
        out << b.first;
    return out;
}

// Runs the first button with this label, without a click. The label must match the translated text
// as shown; an unknown one does nothing.
void HabitCard::trigger(const QString &label)
{
    for (const auto &b : std::as_const(m_buttons))
        if (b.first == label) {
            // The action is copied because it may change the draft and so bring sync back in,
            // which clears m_buttons and would destroy the function while it runs. The return
            // straight after it is needed for the same reason: the loop's iterator may no longer
            // be valid.
            const auto action = b.second;
            action();
            return;
        }
}

void HabitCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintCardFrame(p, QRectF(rect()), m_hover->amount());
}

// Called for each step of the fade and once for each new button. The strength runs from 0.55 at
// hover amount 0, through 0.775 at one half, to 1 at full hover.
void HabitCard::dimIgnore()
{
    if (m_ignore)
        setDimmed(m_ignore, 0.55 + 0.45 * m_hover->amount());
}

// isHidden looks at the spinner's own flag, so this holds during drafting even while the card
// itself is not on screen.
bool HabitCard::showsSpinner() const { return m_spinner && !m_spinner->isHidden(); }

// --- SkillDraftSheet ------------------------------------------------------------------------

SkillDraftSheet::SkillDraftSheet(HabitService &habits, HabitCluster cluster, const SkillDraft &draft, QWidget *parent)
    : QDialog(parent), m_habits(habits), m_cluster(std::move(cluster))
{
    setModal(true);
    setFixedSize(680, 640);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, raised());
    setPalette(pal);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(16);

    auto *header = new QVBoxLayout;
    header->setSpacing(3);
    auto *title = discoverLabel(ThemePalette::font(18, QFont::Bold), textPrimary());
    title->setText(L("habits.sheet.title"));
    auto *subtitle = discoverLabel(ThemePalette::font(12.5), textSecondary());
    subtitle->setText(L10n::format(L("habits.sheet.subtitle"),
                                   {L10n::plural(QStringLiteral("habits.examples"), m_cluster.examples.size())}));
    header->addWidget(title);
    header->addWidget(subtitle);
    column->addLayout(header);

    // Shared declarations without a selector; each field wraps them in its own, so the name, scope
    // and text boxes look alike.
    const QString field = QStringLiteral("background: %1; border: 1px solid %2; border-radius: 8px; color: %3; padding: 6px;")
                              .arg(cssColor(white(0.06)), cssColor(hairline()), cssColor(textPrimary()));
    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    auto *nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(6);
    nameColumn->addWidget(blockLabel("habits.sheet.name"));
    m_name = new QLineEdit(draft.name);
    m_name->setFixedWidth(260);
    m_name->setFont(ThemePalette::font(13, QFont::Normal, Design::monospaced));
    m_name->setStyleSheet(QStringLiteral("QLineEdit { %1 } QLineEdit:focus { border-color: %2; }")
                              .arg(field, cssColor(withOpacity(accent(), 0.45))));
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(4);
    auto *slash = discoverLabel(ThemePalette::font(13, QFont::Normal, Design::monospaced), textSecondary());
    slash->setText(QStringLiteral("/"));
    nameRow->addWidget(slash);
    nameRow->addWidget(m_name);
    nameColumn->addLayout(nameRow);
    row->addLayout(nameColumn);
    // The scope choice is offered only when the cluster belongs to exactly one project. Otherwise
    // m_scope stays null and project() reports no project.
    if (m_cluster.projects.size() == 1) {
        auto *scopeColumn = new QVBoxLayout;
        scopeColumn->setSpacing(6);
        scopeColumn->addWidget(blockLabel("habits.sheet.scope"));
        m_scope = new QComboBox;
        m_scope->setStyleSheet(QStringLiteral("QComboBox { %1 } QComboBox QAbstractItemView { background: %2; color: %3; }")
                                   .arg(field, cssColor(raised()), cssColor(textPrimary())));
        // The order of the items is relied on: project() reads index 1 as the project and anything
        // else as global.
        m_scope->addItem(L("habits.scope.global"));
        m_scope->addItem(L10n::format(L("habits.scope.project"), {folderName(m_cluster.projects.front())}));
        scopeColumn->addWidget(m_scope);
        row->addLayout(scopeColumn);
        // Connected after the items are added. The first addItem moves the index from -1 to 0 and
        // would call syncFooter while m_install and m_status do not exist yet.
        connect(m_scope, &QComboBox::currentIndexChanged, this, &SkillDraftSheet::syncFooter);
    }
    row->addStretch(1);
    column->addLayout(row);

    column->addWidget(blockLabel("habits.sheet.description"));
    m_description = new QPlainTextEdit(draft.description);
    m_description->setFixedHeight(58);
    m_description->setFont(ThemePalette::font(13));
    m_description->setStyleSheet(QStringLiteral("QPlainTextEdit { %1 }").arg(field));
    column->addWidget(m_description);
    column->addWidget(blockLabel("habits.sheet.instructions"));
    m_instructions = new QPlainTextEdit(draft.instructions);
    m_instructions->setMinimumHeight(220);
    m_instructions->setFont(ThemePalette::font(12, QFont::Normal, Design::monospaced));
    m_instructions->setStyleSheet(QStringLiteral("QPlainTextEdit { %1 }").arg(field));
    column->addWidget(m_instructions, 1);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(10);
    m_status = discoverLabel(ThemePalette::font(11.5), withOpacity(textSecondary(), 0.8));
    m_status->setWordWrap(true);
    footer->addWidget(m_status, 1);
    auto *cancel = textButton(L("common.cancel"), 12.5);
    // Push buttons in a dialog are auto-default, so a focused Cancel would take over the Return
    // key from Install.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(cancel);
    m_install = new QPushButton(L("habits.install"));
    m_install->setDefault(true);
    m_install->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 11px; "
                                            "padding: 4px 10px; font-weight: 600; } QPushButton:disabled { color: %3; }")
                                 .arg(cssColor(accent()), cssColor(withOpacity(accent(), 0.18)),
                                      cssColor(withOpacity(accent(), 0.5))));
    connect(m_install, &QPushButton::clicked, this, &SkillDraftSheet::install);
    footer->addWidget(m_install);
    column->addLayout(footer);

    // Once edited, the name is its slug, but a trailing "-" or space waits for the next key.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &v) {
        const QString s = SkillDraft::slug(v);
        // setText does not emit textEdited, so this correction does not call the handler again.
        if (v != s && !v.endsWith(u'-') && !v.endsWith(u' '))
            m_name->setText(s);
        syncFooter();
    });
    connect(m_description, &QPlainTextEdit::textChanged, this, &SkillDraftSheet::syncFooter);
    connect(m_instructions, &QPlainTextEdit::textChanged, this, &SkillDraftSheet::syncFooter);
    // Sets the first status text and the Install state from the draft, once all the widgets that
    // syncFooter reads exist.
    syncFooter();
}

// The folder to install for, or nothing when the scope is global or was never offered.
std::optional<QString> SkillDraftSheet::project() const
{
    if (m_scope && m_scope->currentIndex() == 1 && m_cluster.projects.size() == 1)
        return m_cluster.projects.front();
    return std::nullopt;
}

// Judges the name by its slug, so a name whose characters all drop out counts as empty. White
// space alone does not fill the description or the instructions.
bool SkillDraftSheet::canInstall() const
{
    return !SkillDraft::slug(m_name->text()).isEmpty()
        && !TranscriptText::trimmedWhite(m_description->toPlainText()).isEmpty()
        && !TranscriptText::trimmedWhite(m_instructions->toPlainText()).isEmpty();
}

// Lists the SKILL.md path under each root the service gives for the chosen scope, so the user sees
// the targets before installing. With home "/home/u", root "/home/u/x/skills" and slug "tidy" it
// shows "~/x/skills/tidy/SKILL.md". An empty slug shows as an ellipsis.
QString SkillDraftSheet::whereText() const
{
    const QString slug = SkillDraft::slug(m_name->text());
    const QString home = QDir::homePath();
    QStringList files;
    for (QString root : m_habits.skillRoots(project())) {
        // The slash is part of the test so that a sibling such as "/home/uma" is not shortened for
        // home "/home/u".
        if (root.startsWith(home + u'/'))
            root = u'~' + root.mid(home.size());
        files << root + u'/' + (slug.isEmpty() ? QStringLiteral("\u2026") : slug) + QStringLiteral("/SKILL.md");
    }
    return L10n::format(L("habits.sheet.where"), {files.join(QStringLiteral(", "))});
}

// Needed after anything that changes the fields or the scope, since both the Install button and
// the shown paths depend on them.
void SkillDraftSheet::syncFooter()
{
    m_install->setEnabled(canInstall());
    if (!m_errorText.isEmpty()) {
        m_status->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(textSecondary())));
        m_status->setText(QStringLiteral("\u26a0 ") + m_errorText);
    } else {
        m_status->setText(whereText());
    }
}

// Tries first without overwriting. If the service answers that the skill exists, it asks, through
// confirmReplace when that is set and a message box otherwise, and tries again with replacement
// allowed.
void SkillDraftSheet::install()
{
    if (!canInstall())
        return;
    // The slug is taken again because the field may still end in the "-" or space that typing lets
    // stand. The same draft serves both attempts.
    const SkillDraft draft{SkillDraft::slug(m_name->text()), m_description->toPlainText(), m_instructions->toPlainText()};
    auto result = m_habits.installSkill(draft, m_cluster, project());
    if (result.error && result.error->kind == HabitService::InstallError::Kind::exists) {
        const QStringList existing = result.error->existing;
        // Replacing overwrites the skill there: Return keeps it.
        const bool replace = confirmReplace ? confirmReplace(existing)
                                            : QMessageBox::question(this, L("habits.replace.title"),
                                                                    L10n::format(L("habits.replace.body"),
                                                                                 {existing.join(u'\n')}),
                                                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                == QMessageBox::Yes;
        // Declining leaves the sheet open with its fields as they were and sets no error.
        if (!replace)
            return;
        // Overwrites the first result, so a failure of this second attempt is handled below like
        // any other.
        result = m_habits.installSkill(draft, m_cluster, project(), true);
    }
    if (result.path) {
        accept();
        return;
    }
    // From here the result has no path and is expected to carry an error. An invalid name gets a
    // translated text; other kinds show the service's own message.
    if (result.error->kind == HabitService::InstallError::Kind::invalidName)
        m_errorText = L("habits.error.name");
    else
        m_errorText = result.error->message;
    syncFooter();
}

} // namespace kavrit
