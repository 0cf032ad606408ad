/*
 * Builds the scrolling settings page and keeps its sections in a fixed order, whatever order they
 * are handed in. The constructor lays out the header and fills the agents section itself; other
 * content comes in through setSection, mostly by way of installSections. Boxes and title labels
 * sit in two hashes keyed by the section's integer value, and placing, translating and scrolling
 * look sections up there. The tools manager's signals refresh the npm warning and the install log.
 * A request to reveal a section is stored and carried out from the event loop, because it needs a
 * visible page whose layout has settled.
 */
#include "app/views/settings/SettingsView.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/settings/RescanButton.h"
#include "app/views/settings/SettingsKit.h"
#include "app/views/settings/ToolStatusRow.h"
#include "app/services/tools/ToolsManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kavrit {
namespace {

namespace T = ThemePalette;

// Includes the padding on both sides, so the sections get at most 640 - 2 * 28 = 584.
constexpr int columnWidth = 640;
constexpr int columnPadding = 28;
constexpr int logHeight = 120;

// setSection walks this list to find where a box goes. A section left out of it would land after
// all the listed ones that show.
constexpr SettingsSection sectionOrder[] = {
    SettingsSection::notifications, SettingsSection::agents, SettingsSection::orchestrator,
    SettingsSection::language,      SettingsSection::sessions, SettingsSection::paneTitles,
    SettingsSection::remote,        SettingsSection::updates,  SettingsSection::privacy,
};

// The label comes without text. retranslate fills it in, so the first language and a later change
// take the same path.
QLabel *label(const QFont &font, const QColor &color, QWidget *parent)
{
    auto *l = new SettingsKit::WrapLabel(parent);
    l->setFont(font);
    SettingsKit::setTextColor(l, color);
    return l;
}

} // namespace

const char *SettingsView::titleKey(SettingsSection section)
{
    // There is no default case, so a compiler can warn when a new section has no key here.
    switch (section) {
    case SettingsSection::notifications: return "settings.notifications";
    case SettingsSection::agents: return "settings.agents";
    // Null makes setSection leave out the title label, and retranslate then has no entry to fill.
    case SettingsSection::orchestrator: return nullptr;
    case SettingsSection::language: return "settings.language";
    case SettingsSection::sessions: return "settings.sessions";
    case SettingsSection::paneTitles: return "settings.paneTitles";
    case SettingsSection::remote: return "remote.title";
    case SettingsSection::updates: return "settings.updates";
    case SettingsSection::privacy: return "settings.privacy";
    }
    return nullptr;
}

SettingsView::SettingsView(ToolsManager &tools, ToolsPageContext *context, QWidget *closeButton, QWidget *parent)
    : QWidget(parent), m_tools(tools), m_context(context)
{
    setObjectName(QStringLiteral("settingsPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The canvas follows the viewport's width. With the horizontal bar off, text has to wrap
    // rather than run past the edge.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page's ground shows through. No style sheet on the area: one there cascades to
    // every widget of the page, and polishing them all through it took a third of the
    // page's first frame. Only its scroll bar takes one.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->verticalScrollBar()->setStyleSheet(SettingsKit::scrollBarStyle());
    outer->addWidget(scroll);

    // The column, centred in the full width.
    auto *canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("settingsCanvas"));
    auto *centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget(canvas);
    m_column->setObjectName(QStringLiteral("settingsColumn"));
    m_column->setMaximumWidth(columnWidth);
    // The column takes nearly all of a narrow page; on a wide one the two sides share
    // what is left past its width.
    centring->addStretch(1);
    // On a page 1000 wide the column stops at 640 and each side gets 180. At 510 the weights
    // 1:100:1 give the column about 500.
    centring->addWidget(m_column, 100);
    centring->addStretch(1);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(columnPadding, columnPadding, columnPadding, columnPadding);
    column->setSpacing(30);
    // The canvas has no parent until here, where the scroll area takes ownership. Its layout is
    // already set, as the area needs it to size the canvas.
    scroll->setWidget(canvas);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    m_title = label(T::font(22, QFont::Bold), T::textPrimary(), m_column);
    m_subtitle = label(T::font(13), T::textSecondary(), m_column);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    if (closeButton) {
        // As a child of the column the button is destroyed with the page. With a null button the
        // header holds the titles alone.
        closeButton->setParent(m_column);
        header->addWidget(closeButton, 0, Qt::AlignTop);
    }
    column->addLayout(header);
    m_sections = new QVBoxLayout;
    m_sections->setSpacing(30);
    column->addLayout(m_sections);
    // Takes up the spare height, so a short page keeps its sections at the top instead of
    // spreading them out.
    column->addStretch(1);

    // The header labels and m_sections must exist by now: setSection inserts into that layout and
    // ends in retranslate, which writes both labels.
    setSection(SettingsSection::agents, buildAgentsSection());
    connect(&m_tools, &ToolsManager::npmAvailableChanged, this, &SettingsView::refreshAgents);
    connect(&m_tools, &ToolsManager::installLogChanged, this, [this] {
        // The text goes in first, since the scroll maximum read next has to cover the new output.
        refreshAgents();
        // The newest output stays in view while an install streams.
        m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
    });
    connect(&L10n::shared(), &L10n::languageChanged, this, &SettingsView::retranslate);
    retranslate();
    refreshAgents();
}

// A second call for the same section replaces its box and the content in it; null content just
// removes it.
void SettingsView::setSection(SettingsSection section, QWidget *content)
{
    const int key = int(section);
    // take gives null for a section without a box, and deleting null does nothing. The title label
    // dies with its box, so its entry must go too, or retranslate would write to a destroyed
    // label.
    delete m_boxes.take(key);
    m_titles.remove(key);
    if (!content)
        return;
    auto *box = new QWidget(m_column);
    box->setObjectName(QStringLiteral("settingsSection.") + QString::number(key));
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    if (titleKey(section)) {
        auto *title = label(T::font(11, QFont::DemiBold), T::withOpacity(T::textSecondary(), 0.8), box);
        QFont font = title->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
        title->setFont(font);
        stack->addWidget(title);
        m_titles.insert(key, title);
    }
    content->setParent(box);
    stack->addWidget(content);
    m_boxes.insert(key, box);
    // At its place in the page order, among the sections that show.
    int index = 0;
    // The new box is already in m_boxes, but the loop stops before counting it. With
    // notifications, agents and privacy showing, language counts two boxes ahead of it and goes in
    // at index 2, before privacy.
    for (SettingsSection s : sectionOrder) {
        if (s == section)
            break;
        if (m_boxes.contains(int(s)))
            ++index;
    }
    m_sections->insertWidget(index, box);
    // The new title has no text until this call.
    retranslate();
}

// Each call builds new content, so running this again replaces the boxes it fills. The
// orchestrator's section is not among them and shows only once setSection is called for it.
void SettingsView::installSections(const SettingsSources &sources)
{
    setSection(SettingsSection::notifications, new NotificationSection(sources.notifications));
    setSection(SettingsSection::language, new LanguageSection);
    setSection(SettingsSection::sessions, new SessionsSection(sources.wallpaper, sources.restyleTerminals));
    // The source is optional: without it no box is made here, and later sections close up, since
    // the index counts only boxes that exist.
    if (sources.ai)
        setSection(SettingsSection::paneTitles, new AISection(*sources.ai));
    setSection(SettingsSection::remote, new RemoteSection(sources.remote));
    setSection(SettingsSection::updates, new UpdatesSection(sources.updater));
    setSection(SettingsSection::privacy, new PrivacySection);
}

QWidget *SettingsView::section(SettingsSection section) const { return m_boxes.value(int(section)); }

// The returned widget has no parent; setSection puts it in its box, which then owns it. The
// warning and the log box get their visibility from refreshAgents, which must run after this.
QWidget *SettingsView::buildAgentsSection()
{
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    m_agentsDescription = label(T::font(12), T::textSecondary(), content);
    stack->addWidget(m_agentsDescription);

    m_npmWarning = new SettingsKit::FilledBox(T::withOpacity(T::amber(), 0.12), 8, content);
    m_npmWarning->setObjectName(QStringLiteral("npmWarning"));
    auto *warning = new QHBoxLayout(m_npmWarning);
    warning->setContentsMargins(10, 10, 10, 10);
    warning->setSpacing(8);
    auto *triangle = new SettingsKit::Glyph(QStringLiteral("exclamationmark.triangle.fill"), T::amber(), 15, m_npmWarning);
    triangle->setFixedSize(16, 16);
    warning->addWidget(triangle, 0, Qt::AlignVCenter);
    m_npmWarningText = label(T::font(13), T::textPrimary(), m_npmWarning);
    m_npmWarningText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    warning->addWidget(m_npmWarningText, 1);
    stack->addWidget(m_npmWarning);

    auto *rows = new QVBoxLayout;
    rows->setSpacing(6);
    for (const AgentTool &tool : agentTools()) {
        auto *row = new ToolStatusRow(m_tools, m_context, tool, true, content);
        rows->addWidget(row);
        // The vector only points at the rows; content owns them.
        m_rows.push_back(row);
    }
    stack->addLayout(rows);

    m_logBox = new SettingsKit::FilledBox(T::ground(), 8, content);
    m_logBox->setObjectName(QStringLiteral("installLogBox"));
    auto *logLayout = new QVBoxLayout(m_logBox);
    logLayout->setContentsMargins(8, 8, 8, 8);
    m_log = new QPlainTextEdit(m_logBox);
    m_log->setObjectName(QStringLiteral("installLog"));
    m_log->setReadOnly(true);
    m_log->setFrameShape(QFrame::NoFrame);
    m_log->setFixedHeight(logHeight);
    m_log->setFont(T::font(12, QFont::Normal, T::Design::monospaced));
    m_log->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }")
                             .arg(SettingsKit::css(T::textSecondary())));
    m_log->verticalScrollBar()->setStyleSheet(SettingsKit::scrollBarStyle());
    logLayout->addWidget(m_log);
    stack->addWidget(m_logBox);

    m_rescan = new RescanButton(m_tools, T::font(12.5), T::textSecondary(), content);
    stack->addWidget(m_rescan);
    return content;
}

void SettingsView::refreshAgents()
{
    // Only once a probe has found no npm; not while it is unknown.
    m_npmWarning->setVisible(m_tools.npmAvailable() == false);
    const QString &log = m_tools.installLog();
    m_logBox->setVisible(!log.isEmpty());
    // Setting the text resets the cursor, selection and scroll position. This also runs when only
    // the npm state changes, so an unchanged log is left alone.
    if (m_log->toPlainText() != log)
        m_log->setPlainText(log);
}

void SettingsView::retranslate()
{
    m_title->setText(L("settings.title"));
    m_subtitle->setText(L("settings.subtitle"));
    // The keys are section values stored as integers, so casting one back gives the title key to
    // look up.
    for (auto it = m_titles.cbegin(); it != m_titles.cend(); ++it)
        if (const char *key = titleKey(SettingsSection(it.key())))
            it.value()->setText(L(key));
    // The description and the warning text are created together in buildAgentsSection, so one
    // check covers both.
    if (m_agentsDescription) {
        m_agentsDescription->setText(L("settings.agentsDesc"));
        m_npmWarningText->setText(L("onboarding.npmWarning"));
    }
}

void SettingsView::reveal(SettingsSection section)
{
    // One target is kept at a time: a later call replaces an earlier one and starts its tries
    // afresh.
    m_reveal = section;
    m_revealTries = 0;
    // Queued, so a caller still filling the page returns to the event loop before positions are
    // measured.
    QMetaObject::invokeMethod(this, &SettingsView::applyReveal, Qt::QueuedConnection);
}

void SettingsView::applyReveal()
{
    // A section without a box drops the request, so it does not fire later if that section
    // appears.
    QWidget *box = m_reveal ? section(*m_reveal) : nullptr;
    if (!box) {
        m_reveal.reset();
        return;
    }
    if (!isVisible())
        return;   // the showing tries again
    // Measured in the canvas, so the current scroll position does not matter. A box at 300 gives
    // 300 - 14 = 286, leaving a small gap above it; one at 10 would give -4 and is held at 0.
    const int top = std::max(0, box->mapTo(m_scroll->widget(), QPoint(0, 0)).y() - columnPadding / 2);
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // The page may still be taking its height; a few turns of the event loop at most.
    if (bar->maximum() < top && ++m_revealTries < 5) {
        // m_reveal stays set for the next run, which measures again. The counter allows four such
        // retries; the fifth short measurement goes on to scroll anyway.
        QMetaObject::invokeMethod(this, &SettingsView::applyReveal, Qt::QueuedConnection);
        return;
    }
    // The bar clamps the value to its range, so a section near the end, whose top lies past the
    // maximum, leaves the page scrolled to the bottom.
    bar->setValue(top);
    m_reveal.reset();
}

void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Picks up a request that applyReveal left pending while the page was hidden.
    if (m_reveal)
        QMetaObject::invokeMethod(this, &SettingsView::applyReveal, Qt::QueuedConnection);
    // Fresh sign-in states each time the page comes on screen.
    if (event->spontaneous())
        return;
    // Spontaneous shows come from the window system, such as a restored window, and have returned
    // above. Only a show made by the program gets this far.
    m_tools.refreshAuthStates();
    // The permission may have changed while the page was away.
    if (auto *notifications = findChild<NotificationSection *>())
        notifications->refresh();
}

} // namespace kavrit
