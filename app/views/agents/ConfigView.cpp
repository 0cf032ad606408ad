/*
 * Builds the agent configuration page: a fixed frame of header, tabs and refusal message, around a
 * content area that is thrown away and built anew on each change. The widgets there hold no
 * settings themselves. A pick goes to the configuration service, whose change signals queue a
 * rebuild that reads the values back. The skills panel is the exception: it is created once and
 * moved in and out of the content, so its search and open groups last. Replaced widgets live on
 * until the event loop deletes them, so lookups among child widgets must skip those marked
 * "retired".
 */
#include "app/views/agents/ConfigView.h"

#include "app/views/agents/ConfigWidgets.h"
#include "app/base/L10n.h"
#include "app/base/SessionText.h"
#include "app/services/chrome/Theme.h"
#include "app/views/agents/LauncherKit.h"
#include "core/workspace/ShellLayout.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace kavrit {
namespace {

using namespace KitColors;

constexpr int contentMaxWidth = 760;
constexpr int titleStripHeight = 26;


// The top of the page acts as a title bar: a double click zooms or restores the window.
class TitleStrip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        // The top-level window is what gets resized, not this strip or the page.
        QWidget *w = window();
        if (w->isMaximized())
            w->showNormal();
        else
            w->showMaximized();
        event->accept();
    }
};

// A plain widget holding a vertical stack without margins.
std::pair<QWidget *, QVBoxLayout *> columnBox(int spacing)
{
    auto *box = new QWidget();
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return {box, column};
}

// These strings serve both as the chip text and as the value handed to the configuration service,
// so they cannot be reworded or translated for display alone.
const QStringList claudeEfforts{"low", "medium", "high", "xhigh", "max"};
const QStringList codexEfforts{"low", "medium", "high", "xhigh", "max", "ultra"};
const QStringList claudeModes{"default", "acceptEdits", "plan", "bypassPermissions"};
const QStringList codexApprovals{"untrusted", "on-failure", "on-request", "never"};

} // namespace

ConfigView::ConfigView(AgentConfigService &config, ProjectsSource &projects, QWidget *parent)
    : QWidget(parent), m_config(config), m_projects(projects)
{
    // The palette colour is painted only with auto-fill on. The scroll area above it is styled
    // transparent, so this is the background one sees behind the content.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, background());
    setPalette(p);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 40); border-radius: 3px; min-height: 30px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    outer->addWidget(scroll);

    auto *page = new QWidget();
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addStretch(1);
    auto *column = new QWidget(page);
    column->setMaximumWidth(contentMaxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // With a stretch of 100 against 1 on each side, the column takes nearly the whole width until
    // it reaches its maximum of 760. Beyond that the two side stretches share the rest and keep it
    // centred.
    centre->addWidget(column, 100);
    centre->addStretch(1);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(28, 28, 28, 28);
    stack->setSpacing(26);

    auto *header = new QHBoxLayout();
    auto *titles = new QVBoxLayout();
    titles->setSpacing(3);
    titles->addWidget(kitLabel(L("config.title"), kitFont(22, QFont::Bold), primary()));
    titles->addWidget(kitLabel(L("config.subtitle"), kitFont(13), secondary()));
    header->addLayout(titles);
    header->addStretch();
    auto *close = new DrawnButton(QSize(28, 28), [](QPainter &painter, const QRectF &rect, const DrawnButton &b) {
        if (b.hovering())
            paintRounded(painter, rect, ShellRadius::row, white(0.07));
        paintSymbol(painter, rect.center(), QStringLiteral("xmark"), secondary(), 13);
    });
    close->setFixedSize(28, 28);
    close->setToolTip(L("overlay.close"));
    connect(close, &QAbstractButton::clicked, this, &ConfigView::closeRequested);
    header->addWidget(close, 0, Qt::AlignTop);
    stack->addLayout(header);

    m_tabs = new QWidget(column);
    auto *tabs = new QHBoxLayout(m_tabs);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(ShellSpace::m);
    for (SessionKind kind : {SessionKind::claude, SessionKind::codex}) {
        const QString name = SessionKinds::displayName(kind);
        const QFont regular = kitFont(13.5);
        const QFont bold = kitFont(13.5, QFont::DemiBold);
        // The width is the name plus 13 of padding on either side, a 14 pixel icon, a gap of 7 and
        // 2 spare pixels. It is measured in the bold font, so a tab keeps its size when it becomes
        // the selected one.
        auto *tab = new DrawnButton(QSize(int(QFontMetricsF(bold).horizontalAdvance(name)) + 26 + 14 + 7 + 2, 34),
                                    [this, kind, name, regular, bold](QPainter &painter, const QRectF &rect, const DrawnButton &) {
                                        // Read at paint time, not captured, so one button serves
                                        // both states and switching tabs needs just a repaint.
                                        const bool on = m_tab == kind;
                                        paintRounded(painter, rect, rect.height() / 2, white(on ? 0.09 : 0.03),
                                                     on ? std::optional(withAlpha(SessionKinds::tint(kind), 0.6)) : std::nullopt);
                                        BrandIcon{kind, 14, std::nullopt}.paint(painter, QRectF(rect.left() + 13, rect.center().y() - 7, 14, 14));
                                        painter.setFont(on ? bold : regular);
                                        painter.setPen(on ? primary() : secondary());
                                        // The text starts at 13 + 14 + 7 = 34 pixels, right after
                                        // the icon and its gap.
                                        painter.drawText(rect.adjusted(13 + 14 + 7, 0, -13, 0), Qt::AlignLeft | Qt::AlignVCenter, name);
                                    },
                                    m_tabs);
        tab->setObjectName(QStringLiteral("tab-") + SessionKinds::toRaw(kind));
        tab->setFixedSize(tab->sizeHint());
        connect(tab, &QAbstractButton::clicked, this, [this, kind] { setTab(kind); });
        tabs->addWidget(tab);
    }
    tabs->addStretch();
    stack->addWidget(m_tabs);

    // Starts hidden and empty; the fileRefused handler below fills and shows it. It sits outside
    // the tab content, so a rebuild does not remove it.
    m_refusal = kitLabel(QString(), kitFont(12.5, QFont::Medium), amber(), column);
    m_refusal->setWordWrap(true);
    m_refusal->hide();
    stack->addWidget(m_refusal);

    m_tabContent = new QWidget(column);
    auto *content = new QVBoxLayout(m_tabContent);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(26);
    stack->addWidget(m_tabContent);
    stack->addStretch();

    m_skills = new SkillsPanel();
    m_skillsSection = section(QString(), m_skills);
    // section() gives its heading this object name. The label is kept because its text carries the
    // skill count, which rebuild() sets.
    m_skillsTitle = m_skillsSection->findChild<QLabel *>(QStringLiteral("sectionTitle"));
    scroll->setWidget(page);

    // The strip lies over the scroll area rather than in the layout, hence the raise(). It is 26
    // pixels high and the column's top margin is 28, so with the page scrolled to the top it
    // covers no control.
    auto *strip = new TitleStrip(this);
    strip->setGeometry(0, 0, width(), titleStripHeight);
    strip->raise();
    struct Resizer : QObject {
        QWidget *strip;
        Resizer(QWidget *s, QObject *parent) : QObject(parent), strip(s) {}
        bool eventFilter(QObject *o, QEvent *e) override
        {
            // No layout manages the strip, so its width must follow the page by hand. The filter
            // returns false to let the page handle the event as usual.
            if (e->type() == QEvent::Resize)
                strip->setGeometry(0, 0, static_cast<QWidget *>(o)->width(), titleStripHeight);
            return false;
        }
    };
    installEventFilter(new Resizer(strip, this));

    // Several change signals in a row lead to one rebuild, on the next turn of the event loop. The
    // delay also means that a signal sent from within a chip's click does not replace that chip
    // while its handler runs. Passing this as the timer's context drops the call if the page is
    // destroyed first.
    const auto queueRebuild = [this] {
        if (m_rebuildQueued)
            return;
        m_rebuildQueued = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the rebuild, so that a change signalled during it queues another one
            // instead of being lost.
            m_rebuildQueued = false;
            rebuild();
        });
    };
    connect(&m_config, &AgentConfigService::claudeSettingsChanged, this, queueRebuild);
    connect(&m_config, &AgentConfigService::codexChanged, this, queueRebuild);
    connect(&m_config, &AgentConfigService::modelsChanged, this, queueRebuild);
    // New skills go straight to the panel, which rebuilds its own rows and keeps its query.
    connect(&m_config, &AgentConfigService::skillsChanged, this, [this] { m_skills->setSkills(m_config.skills()); });
    connect(&m_projects, &ProjectsSource::changed, this, queueRebuild);
    connect(&m_config, &AgentConfigService::fileRefused, this, [this](const QString &path) {
        m_refusal->setText(L10n::format(L("config.fileRefused"), {abbreviatedPath(path)}));
        m_refusal->show();
    });
    rebuild();
}

void ConfigView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Only a show made by the application reloads the settings.
    if (event->spontaneous())
        return;
    const auto project = m_projects.currentProject();
    // Loaded before the rebuild, which takes its values from the service. Without a current
    // project no project path is passed.
    m_config.loadClaudeSettings(project ? std::optional(project->path) : std::nullopt);
    m_skills->setSkills(m_config.skills());
    rebuild();
}

void ConfigView::setTab(SessionKind kind)
{
    // Must be set before the repaint and the rebuild, since both read it to decide what to show.
    m_tab = kind;
    m_tabs->update();
    for (QWidget *w : m_tabs->findChildren<QWidget *>())
        w->update();
    rebuild();
}

// Wraps the content in a block under a small spaced heading and makes the block its owner. The
// depth of this nesting matters: optionRows() climbs from a row through its box to this block to
// find the "retired" mark.
QWidget *ConfigView::section(const QString &title, QWidget *content)
{
    auto [block, column] = columnBox(10);
    QFont font = kitFont(11, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    auto *label = kitLabel(title, font, withAlpha(secondary(), 0.8), block);
    label->setObjectName(QStringLiteral("sectionTitle"));
    column->addWidget(label);
    content->setParent(block);
    column->addWidget(content);
    return block;
}

// Fills a box with one option row per setting of the given agent. The rows are built from the
// service's present values, and a pick calls the matching setter with the chosen string, or with
// nothing when the selected chip was clicked again.
QWidget *ConfigView::quickSettings(SessionKind kind)
{
    auto [box, column] = columnBox(14);
    auto add = [&](const QString &label, const QStringList &options, const std::optional<QString> &current,
                   std::function<void(const std::optional<QString> &)> pick) {
        auto *row = new OptionRow(label, options, current, box);
        // The handler takes its own copy of pick, because the parameter is gone by the time a chip
        // is clicked.
        connect(row, &OptionRow::picked, this, [pick](const std::optional<QString> &value) { pick(value); });
        column->addWidget(row);
    };
    // This is a reference to the member service, so the handlers that capture it stay valid after
    // this method returns.
    AgentConfigService &c = m_config;
    if (kind == SessionKind::claude) {
        add(L("config.model"), c.models(SessionKind::claude), c.claudeModel(),
            [&c](const auto &v) { c.setClaudeSetting(v, QStringLiteral("model")); });
        add(L("config.effort"), claudeEfforts, c.claudeEffortLevel(), [&c](const auto &v) { c.setClaudeEffortLevel(v); });
        // With no mode set the CLI asks before acting: the page never shows a looser one.
        add(L("config.permissions"), claudeModes, c.claudePermissionMode().value_or(QStringLiteral("default")),
            [&c](const auto &v) { c.setClaudePermissionMode(v); });
    } else {
        add(L("config.model"), c.models(SessionKind::codex), c.codexValue(QStringLiteral("model")),
            [&c](const auto &v) { c.setCodexValue(v, QStringLiteral("model")); });
        add(L("config.effort"), codexEfforts, c.codexValue(QStringLiteral("model_reasoning_effort")),
            [&c](const auto &v) { c.setCodexValue(v, QStringLiteral("model_reasoning_effort")); });
        add(L("config.approvals"), codexApprovals, c.codexValue(QStringLiteral("approval_policy")),
            [&c](const auto &v) { c.setCodexValue(v, QStringLiteral("approval_policy")); });
    }
    const QString where = kind == SessionKind::claude ? QStringLiteral("~/.claude/settings.json") : QStringLiteral("~/.codex/config.toml");
    auto *note = kitLabel(L10n::format(L("config.writtenTo"), {where}), kitFont(11.5), withAlpha(secondary(), 0.7), box);
    column->addWidget(note);
    return box;
}

QWidget *ConfigView::fileRow(const QString &name, const QString &path)
{
    // Each call also records the row for fileRows(), in the order the rows are made. Call it only
    // while rebuild() fills the content, or the list no longer matches the page.
    m_fileRows.append({name, path});
    auto *row = new DrawnButton(QSize(600, 50), [name, path](QPainter &painter, const QRectF &rect, const DrawnButton &) {
        // Checked at each paint, so a file that appears or vanishes changes the icon and the
        // action word at the next repaint. The same click handler serves both cases.
        const bool exists = QFileInfo::exists(path);
        paintRounded(painter, rect, ShellRadius::panel, white(0.055));
        paintSymbol(painter, QPointF(rect.left() + 12 + 8, rect.center().y()),
                    exists ? QStringLiteral("doc.text") : QStringLiteral("doc.badge.plus"), exists ? secondary() : amber(), 13);
        const QFont nameFont = kitFont(13.5, QFont::Medium);
        const QFont pathFont = kitFont(11.5, QFont::Normal, true);
        const QFont actionFont = kitFont(12, QFont::DemiBold);
        const QString action = exists ? L("common.edit") : L("common.create");
        const double actionWidth = QFontMetricsF(actionFont).horizontalAdvance(action);
        const double left = rect.left() + 12 + 16 + 10;
        // The name and path get what is left between the icon and the action word. In a row 600
        // wide with a 30 wide action, left is 12 + 16 + 10 = 38 and the width is 600 - 12 - 30 -
        // 10 - 38 = 510; longer text is elided.
        const double width = rect.right() - 12 - actionWidth - 10 - left;
        const double nameHeight = QFontMetricsF(nameFont).height();
        const double pathHeight = QFontMetricsF(pathFont).height();
        // Centres the two text lines, with the 1 pixel gap between them, as one block.
        const double top = rect.center().y() - (nameHeight + 1 + pathHeight) / 2;
        painter.setFont(nameFont);
        painter.setPen(primary());
        painter.drawText(QRectF(left, top, width, nameHeight), Qt::AlignLeft | Qt::AlignVCenter, elided(name, nameFont, width));
        painter.setFont(pathFont);
        painter.setPen(withAlpha(secondary(), 0.8));
        painter.drawText(QRectF(left, top + nameHeight + 1, width, pathHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         elided(abbreviatedPath(path), pathFont, width));
        painter.setFont(actionFont);
        painter.setPen(accent());
        painter.drawText(rect.adjusted(0, 0, -12, 0), Qt::AlignRight | Qt::AlignVCenter, action);
    });
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->setFixedHeight(50);
    connect(row, &QAbstractButton::clicked, this, [this, name, path] { openEditor({path, path, name}); });
    return row;
}

QWidget *ConfigView::memorySection(SessionKind kind)
{
    auto [box, column] = columnBox(5);
    const bool claude = kind == SessionKind::claude;
    column->addWidget(fileRow(L("config.globalMemory"),
                              (claude ? m_config.cliFolders().claude + QStringLiteral("/CLAUDE.md") : m_config.cliFolders().codex + QStringLiteral("/AGENTS.md"))));
    // The project's own memory file gets a row only when there is a current project; the global
    // one is there in either case.
    if (const auto project = m_projects.currentProject()) {
        column->addWidget(fileRow(L10n::format(L("config.projectMemory"), {project->name}),
                                  project->path + (claude ? QStringLiteral("/CLAUDE.md") : QStringLiteral("/AGENTS.md"))));
    }
    return box;
}

// Empties the content and fills it again for the current tab, in the order quick settings, memory,
// skills (Claude only) and files.
void ConfigView::rebuild()
{
    auto *content = static_cast<QVBoxLayout *>(m_tabContent->layout());
    // takeAt() hands over the layout item but not the widget, so the item is deleted here and the
    // widget is dealt with separately.
    while (QLayoutItem *item = content->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // The skills section is reused, so it is only hidden and taken out of the layout.
            // Deleting it would leave m_skills, m_skillsTitle and m_skillsSection dangling.
            if (w == m_skillsSection) {
                w->hide();
            } else {
                w->hide();
                // deleteLater() leaves the old block a child of m_tabContent until the event loop
                // runs. The mark lets optionRows() tell it from the new one meanwhile.
                w->setProperty("retired", true);
                w->deleteLater();
            }
        }
        delete item;
    }
    // Must come before the sections are built, since fileRow() appends to this list.
    m_fileRows.clear();
    const bool claude = m_tab == SessionKind::claude;
    content->addWidget(section(L("config.quickSettings"), quickSettings(m_tab)));
    content->addWidget(section(L10n::format(L("config.memory"), {claude ? QStringLiteral("CLAUDE.md") : QStringLiteral("AGENTS.md")}),
                               memorySection(m_tab)));
    if (claude) {
        m_skillsTitle->setText(L10n::format(L("config.skillsInstalled"), {qint64(m_config.skills().size())}));
        m_skillsSection->setParent(m_tabContent);
        content->addWidget(m_skillsSection);
        // The clearing loop hid the section explicitly, and a layout does not show such a widget
        // by itself.
        m_skillsSection->show();
    } else {
        // Remains a child of the tab content while out of the layout, so the page still owns it
        // and deletes it in the end.
        m_skillsSection->setParent(m_tabContent);
        m_skillsSection->hide();
    }
    content->addWidget(section(L("config.files"),
                               fileRow(claude ? QStringLiteral("settings.json") : QStringLiteral("config.toml"),
                                       claude ? m_config.claudeSettingsPath() : m_config.codexConfigPath())));
}

QList<OptionRow *> ConfigView::optionRows() const
{
    QList<OptionRow *> out;
    for (OptionRow *row : m_tabContent->findChildren<OptionRow *>()) {
        // A row's parent is the box from quickSettings() and the parent of that is the block from
        // section(), which is the widget rebuild() marks. An extra layer between them would break
        // this test.
        if (!row->parentWidget()->parentWidget()->property("retired").toBool())
            out.append(row);
    }
    return out;
}

QList<std::pair<QString, QString>> ConfigView::fileRows() const { return m_fileRows; }

void ConfigView::openEditor(const EditableFile &file)
{
    // One editor at a time: a request made while a sheet exists is ignored. The sheet deletes
    // itself on closing, which resets the QPointer and allows the next one.
    if (m_editor)
        return;
    m_editor = new FileEditorSheet(file, this);
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    // The edit may have created the file or changed settings, so the rows are made again whichever
    // way the sheet was closed.
    connect(m_editor, &QDialog::finished, this, [this] { rebuild(); });
    // Returns at once and leaves the sheet open, so editingFile() can report the file meanwhile.
    m_editor->open();
}

std::optional<EditableFile> ConfigView::editingFile() const
{
    if (!m_editor)
        return std::nullopt;
    return m_editor->file();
}

// isVisible() is also false while the page itself is not shown, so the text is then empty even
// after a refusal.
QString ConfigView::refusalText() const { return m_refusal->isVisible() ? m_refusal->text() : QString(); }

} // namespace kavrit
