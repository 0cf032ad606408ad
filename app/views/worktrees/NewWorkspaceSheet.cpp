/*
 * Draws and drives a dialog that opens a workspace either on the project's current checkout or in
 * a new worktree. State lives in a few members (the choice, the agent kind, the repository
 * context, a running or failed create), and handlers change these and then call sync(), which
 * rewrites the widgets from them. The repository context arrives asynchronously; until it does,
 * isolation is shown as possible but no plan can be made, so an isolated create stays disabled.
 * submit() either opens the workspace at once or starts a create whose callback can run after the
 * dialog is gone. That callback shares a cancelled flag with reject(), which decides between
 * opening the workspace and asking whether to remove the worktree.
 */
#include "app/views/worktrees/NewWorkspaceSheet.h"

#include "app/base/L10n.h"
#include "app/base/SessionText.h"
#include "app/base/StoredBool.h"
#include "app/base/WhenReady.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/Pressable.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/services/worktrees/WorkspaceActions.h"
#include "app/views/worktrees/WorktreeRow.h"

#include <QDir>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QVBoxLayout>

namespace kavrit {

using namespace ThemePalette;
namespace Glyphs = platform::SymbolGlyphs;

namespace {

// Written by choose() and read once in the constructor, so the last choice the user made is the
// next sheet's starting one.
const QString isolatedDefaultKey = QStringLiteral("workspace.isolatedByDefault");

// The label belongs to parent but is in no layout yet; the caller adds it. The transparent
// background lets the painted card or sheet show through.
QLabel *text(const QString &value, const QFont &f, const QColor &c, QWidget *parent)
{
    auto *l = new QLabel(value, parent);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(c)));
    return l;
}

// Strips spaces and tabs only, so other whitespace stays: two spaces, "fix" and a tab give "fix".
// For two spaces alone, start runs up to 2 and meets end, and mid(2, 0) gives an empty string,
// which plan() takes as no task.
QString trimmedBlanks(const QString &s)
{
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && (s.at(start) == u' ' || s.at(start) == u'\t'))
        ++start;
    while (end > start && (s.at(end - 1) == u' ' || s.at(end - 1) == u'\t'))
        --end;
    return s.mid(start, end - start);
}

} // namespace

// One of the two choices: where the workspace writes.
class ChoiceCard : public Pressable {
public:
    // A floor for the height, so short descriptions still give cards of a common size. The fixed
    // parts in heightForWidth add up to 58, so it holds until the chip's and the description's
    // text heights together pass 54.
    static constexpr int minimumHeight = 112;

    ChoiceCard(const QString &icon, QWidget *parent) : Pressable(parent), m_icon(icon)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Without this flag on the policy the layout would not ask for heightForWidth, and a
        // description that wraps to more lines would be cut off.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setCursor(Qt::PointingHandCursor);
    }
    void setTexts(const QString &title, const QString &chip, const QString &body)
    {
        // sync() calls this on every keystroke, mostly with the same texts; returning early spares
        // a new layout and a repaint each time.
        if (title == m_title && chip == m_chip && body == m_body)
            return;
        m_title = title;
        m_chip = chip;
        m_body = body;
        // The body decides the height, so the layout has to ask again; update() alone would
        // repaint at the old size.
        updateGeometry();
        update();
    }
    const QString &body() const { return m_body; }
    bool hasHeightForWidth() const override { return true; }
    // Tall enough for its description wrapped in the width it gets, in every language.
    int heightForWidth(int width) const override
    {
        // These two fonts must match the ones paintEvent uses for the chip and the description, or
        // the measured height no longer fits what is drawn.
        const QFontMetrics chip(ThemePalette::font(10.5, QFont::Normal, Design::monospaced));
        const QFontMetrics body(ThemePalette::font(11));
        // 25 is the 12 px padding on both sides plus the half pixel the box is inset on each: a
        // card 240 wide wraps its text in 215. The floor of 1 keeps the rectangle valid for very
        // narrow widths.
        const int inner = std::max(1, width - 25);
        const int text = body.boundingRect(QRect(0, 0, inner, 10000), Qt::AlignLeft | Qt::TextWordWrap, m_body).height();
        // From top to bottom: padding, the offset of the chip below the title's top, the chip with
        // its 4 px of extra height, the gap, the wrapped description and the bottom padding. A
        // change to these distances in paintEvent has to be made here too.
        return std::max(minimumHeight, 12 + 23 + chip.height() + 4 + 7 + text + 12);
    }
    QSize sizeHint() const override { return {240, heightForWidth(240)}; }
    QSize minimumSizeHint() const override { return {120, minimumHeight}; }
    void setSelected(bool selected)
    {
        m_selected = selected;
        update();
    }
    bool isSelected() const { return m_selected; }
    // Changes only the look and the cursor. Clicks are held off elsewhere: sync() disables the
    // card and choose() refuses isolation when the folder cannot take it.
    void setAvailable(bool available)
    {
        m_available = available;
        setCursor(available ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    bool isAvailable() const { return m_available; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A choice the folder cannot take is shown, faint, with why.
        if (!m_available)
            p.setOpacity(0.5);
        // Inset by half a pixel so that the 1 px outline, which is centred on its path, falls on
        // whole pixels and is not clipped at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, 10, 10);
        p.fillPath(shape, m_selected ? withOpacity(accent(), 0.07) : white(0.055));
        p.setPen(QPen(m_selected ? withOpacity(accent(), 0.55) : white(0.07), 1));
        p.drawPath(shape);
        const QRectF inner = box.adjusted(12, 12, -12, -12);
        // Icon, title, radio ring.
        Glyphs::paint(p, QRectF(inner.left(), inner.top(), 14, 16), m_icon, m_selected ? accent() : textSecondary(),
                      symbolPixels(11));
        p.setFont(ThemePalette::font(12.5, QFont::DemiBold));
        p.setPen(textPrimary());
        // 21 px on the left go to the icon and its gap; of the 40 taken off the width, the other
        // 19 keep the title clear of the 12 px ring on the right.
        p.drawText(QRectF(inner.left() + 21, inner.top(), inner.width() - 40, 16), Qt::AlignVCenter | Qt::AlignLeft,
                   m_title);
        const QRectF ring(inner.right() - 12, inner.top() + 2, 12, 12);
        if (m_selected) {
            // A 4 px pen on an 8 px circle reaches 2 px to either side of the line, which makes a
            // thick ring 12 px across with a 4 px hole: the selected radio mark.
            p.setPen(QPen(accent(), 4));
            p.drawEllipse(ring.adjusted(2, 2, -2, -2));
        } else {
            p.setPen(QPen(white(0.07), 1));
            p.drawEllipse(ring.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        // The chip.
        p.setFont(ThemePalette::font(10.5, QFont::Normal, Design::monospaced));
        const QFontMetricsF chipMetrics(p.font());
        // The chip box is 12 px wider than its text, so the text is cut to the inner width less 12
        // and the box cannot run past the card's padding. Cutting the middle keeps both ends of a
        // long branch name.
        const QString chip = chipMetrics.elidedText(m_chip, Qt::ElideMiddle, inner.width() - 12);
        const QRectF chipBox(inner.left(), inner.top() + 23, chipMetrics.horizontalAdvance(chip) + 12,
                             chipMetrics.height() + 4);
        QPainterPath chipShape;
        chipShape.addRoundedRect(chipBox, 5, 5);
        p.fillPath(chipShape, m_selected ? withOpacity(accent(), 0.12) : white(0.04));
        p.setPen(m_selected ? accent() : textSecondary());
        p.drawText(chipBox, Qt::AlignCenter, chip);
        // The description.
        p.setFont(ThemePalette::font(11));
        p.setPen(textSecondary());
        p.drawText(QRectF(inner.left(), chipBox.bottom() + 7, inner.width(), inner.bottom() - chipBox.bottom() - 7),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_body);
    }

private:
    QString m_icon;
    QString m_title;
    QString m_chip;
    QString m_body;
    bool m_selected = false;
    // Starts true because the repository has not been read when the card is made; sync() corrects
    // it.
    bool m_available = true;
};

// --- WorktreePlanCard ---------------------------------------------------------------------

WorktreePlanCard::WorktreePlanCard(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("worktreePlanCard"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(13, 13, 13, 13);
    m_column->setSpacing(10);
}

// Rebuilds all rows from the plan. Files, ports and setup commands get a row only when the plan
// has some; branch and location are always there.
void WorktreePlanCard::setPlan(const WorktreePlan &plan)
{
    // The check on m_rows makes sure the first call fills the card even when the plan equals the
    // default one m_plan starts with.
    if (m_plan == plan && !m_rows.isEmpty())
        return;
    m_plan = plan;
    // A layout item does not own its widget, so both are deleted. The labels of the old rows go
    // with their row widget, which is their parent.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_rows.clear();
    QString location = plan.path;
    const QString home = QDir::homePath();
    // The slash in the test keeps a sibling folder from matching: with home "/home/me",
    // "/home/me/src" becomes "~/src" while "/home/me2/src" stays whole.
    if (location == home || location.startsWith(home + QLatin1Char('/')))
        location = QStringLiteral("~") + location.mid(home.size());
    auto add = [this](const QString &icon, const QString &label, const QString &value) {
        // m_rows keeps the full value, whatever the label has room to show.
        m_rows.append({label, value});
        auto *row = new QWidget(this);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(9);
        auto *glyph = new QLabel(row);
        glyph->setFixedSize(16, 16);
        glyph->setFont(Glyphs::font(symbolPixels(11)));
        glyph->setText(Glyphs::materialName(icon));
        glyph->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(textSecondary())));
        line->addWidget(glyph, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(text(label, ThemePalette::font(10.5), textSecondary(), row));
        auto *v = text(value, ThemePalette::font(11.5, QFont::Normal, Design::monospaced), textPrimary(), row);
        // One line: a long path keeps both ends.
        v->setText(QFontMetrics(v->font()).elidedText(value, Qt::ElideMiddle, NewWorkspaceSheet::sheetWidth - 110));
        // The text on the label may be cut in the middle, so the tooltip carries the whole value.
        v->setToolTip(value);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(v);
        line->addLayout(texts, 1);
        m_column->addWidget(row);
    };
    add(QStringLiteral("arrow.triangle.branch"), L("worktree.plan.branch"), plan.branch);
    add(QStringLiteral("folder"), L("worktree.plan.location"), location);
    if (!plan.filesToCopy.isEmpty())
        add(QStringLiteral("doc.on.doc"), L("worktree.plan.files"), plan.filesToCopy.join(QStringLiteral(", ")));
    if (!plan.envOverrides.isEmpty()) {
        QStringList ports;
        // QMap keeps its keys in ascending order.
        for (auto it = plan.envOverrides.cbegin(); it != plan.envOverrides.cend(); ++it)
            ports << it.key() + QLatin1Char('=') + it.value();
        add(QStringLiteral("network"), L("worktree.plan.ports"), ports.join(QStringLiteral(", ")));
    }
    if (!plan.setupCommands.isEmpty())
        add(QStringLiteral("shippingbox"), L("worktree.plan.setup"), plan.setupCommands.join(QStringLiteral(" · ")));
}

void WorktreePlanCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(shape, white(0.055));
    p.setPen(QPen(white(0.07), 1));
    p.drawPath(shape);
}

// --- NewWorkspaceSheet --------------------------------------------------------------------

NewWorkspaceSheet::NewWorkspaceSheet(const NewWorkspaceRequest &request, const Project &project,
                                     WorktreeService &service, WorkspaceActions &actions, QWidget *parent)
    : QDialog(parent)
    , m_request(request)
    , m_project(project)
    , m_service(service)
    , m_actions(actions)
{
    setObjectName(QStringLiteral("newWorkspaceSheet"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    setWindowTitle(L("workspace.new.title"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(18, 14, 18, 14);
    headerColumn->setSpacing(3);
    headerColumn->addWidget(text(L("workspace.new.title"), ThemePalette::font(15, QFont::DemiBold), textPrimary(), header));
    headerColumn->addWidget(
        text(L10n::format(L("workspace.new.subtitle"), {project.name}), ThemePalette::font(11.5), textSecondary(), header));
    column->addWidget(header);
    auto divider = [this] {
        auto *line = new QWidget(this);
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(white(0.07))));
        return line;
    };
    column->addWidget(divider());

    auto *body = new QWidget(this);
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(18, 18, 18, 18);
    bodyColumn->setSpacing(16);
    auto *choices = new QHBoxLayout;
    choices->setSpacing(10);
    m_current = new ChoiceCard(QStringLiteral("arrow.turn.down.right"), body);
    m_current->setObjectName(QStringLiteral("choiceCurrent"));
    m_isolatedCard = new ChoiceCard(QStringLiteral("arrow.triangle.branch"), body);
    m_isolatedCard->setObjectName(QStringLiteral("choiceIsolated"));
    choices->addWidget(m_current, 1);
    choices->addWidget(m_isolatedCard, 1);
    bodyColumn->addLayout(choices);
    // Cards and shortcuts both go through choose(), so the same checks hold for mouse and
    // keyboard.
    connect(m_current, &Pressable::clicked, this, [this] { choose(false); });
    connect(m_isolatedCard, &Pressable::clicked, this, [this] { choose(true); });
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_1), this, [this] { choose(false); });
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_2), this, [this] { choose(true); });

    m_taskBlock = new QWidget(body);
    auto *taskColumn = new QVBoxLayout(m_taskBlock);
    taskColumn->setContentsMargins(0, 0, 0, 0);
    taskColumn->setSpacing(6);
    taskColumn->addWidget(text(L("workspace.new.task"), ThemePalette::font(12, QFont::Medium), textSecondary(), m_taskBlock));
    m_task = new QLineEdit(m_taskBlock);
    m_task->setObjectName(QStringLiteral("workspaceTask"));
    m_task->setPlaceholderText(L("worktree.new.taskPlaceholder"));
    m_task->setFont(ThemePalette::font(13));
    m_task->setStyleSheet(
        QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; border-radius: 8px; padding: 8px 10px; }"
                       "QLineEdit:focus { border-color: %4; }")
            .arg(cssColor(textPrimary()), cssColor(black(0.2)), cssColor(white(0.07)),
                 cssColor(withOpacity(accent(), 0.8))));
    taskColumn->addWidget(m_task);
    bodyColumn->addWidget(m_taskBlock);
    // Every edit plans again through sync(), which keeps the card and the create button in step
    // with the text. sync() never sets this field's text, so the signal cannot loop.
    connect(m_task, &QLineEdit::textChanged, this, &NewWorkspaceSheet::sync);
    // submit() checks canCreate() first, so Return on an empty task, or while a create runs, does
    // nothing.
    connect(m_task, &QLineEdit::returnPressed, this, &NewWorkspaceSheet::submit);
    m_card = new WorktreePlanCard(body);
    bodyColumn->addWidget(m_card);

    // Without an agent in the request m_agents stays empty and m_agentBlock is never built; the
    // loop in sync() then has nothing to style.
    if (request.agent) {
        m_agentBlock = new QWidget(body);
        auto *agentColumn = new QVBoxLayout(m_agentBlock);
        agentColumn->setContentsMargins(0, 0, 0, 0);
        agentColumn->setSpacing(6);
        agentColumn->addWidget(text(L("workspace.new.agent"), ThemePalette::font(12, QFont::Medium), textSecondary(), m_agentBlock));
        auto *chips = new QHBoxLayout;
        chips->setSpacing(6);
        for (SessionKind kind : {SessionKind::claude, SessionKind::codex, SessionKind::gemini}) {
            auto *chip = new QPushButton(SessionKinds::displayName(kind), m_agentBlock);
            chip->setObjectName(QStringLiteral("agent.") + SessionKinds::toRaw(kind));
            chip->setFont(ThemePalette::font(11.5, QFont::Medium));
            chip->setCursor(Qt::PointingHandCursor);
            connect(chip, &QPushButton::clicked, this, [this, kind] { setKind(kind); });
            chips->addWidget(chip);
            m_agents.append({kind, chip});
        }
        chips->addStretch(1);
        agentColumn->addLayout(chips);
        bodyColumn->addWidget(m_agentBlock);
    }
    // A failed create says why here, git's own words a click away; the sheet stays open for
    // another try.
    m_failureBlock = new QWidget(body);
    m_failureBlock->setObjectName(QStringLiteral("workspaceFailureBlock"));
    auto *failureColumn = new QVBoxLayout(m_failureBlock);
    failureColumn->setContentsMargins(0, 0, 0, 0);
    failureColumn->setSpacing(4);
    m_failureText = text(QString(), ThemePalette::font(11.5), red(), m_failureBlock);
    m_failureText->setObjectName(QStringLiteral("workspaceFailure"));
    m_failureText->setWordWrap(true);
    m_failureText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failureColumn->addWidget(m_failureText);
    m_failureToggle = new QPushButton(m_failureBlock);
    m_failureToggle->setObjectName(QStringLiteral("workspaceFailureToggle"));
    m_failureToggle->setFont(ThemePalette::font(11));
    m_failureToggle->setFlat(true);
    // Push buttons in a QDialog are auto-default: a focused one would take over from the create
    // button as the one Return presses. Turning it off here and on the cancel button prevents
    // that.
    m_failureToggle->setAutoDefault(false);
    m_failureToggle->setCursor(Qt::PointingHandCursor);
    m_failureToggle->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; text-align: left; }")
                                       .arg(cssColor(textSecondary())));
    failureColumn->addWidget(m_failureToggle, 0, Qt::AlignLeft);
    m_failureDetail = text(QString(), ThemePalette::font(11, QFont::Normal, Design::monospaced), textSecondary(),
                           m_failureBlock);
    m_failureDetail->setObjectName(QStringLiteral("workspaceFailureDetail"));
    m_failureDetail->setWordWrap(true);
    m_failureDetail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failureColumn->addWidget(m_failureDetail);
    bodyColumn->addWidget(m_failureBlock);
    connect(m_failureToggle, &QPushButton::clicked, this, [this] { showFailureDetail(!m_failureDetailShown); });

    column->addWidget(body);
    column->addWidget(divider());

    auto *footer = new QWidget(this);
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(18, 12, 18, 12);
    footerRow->setSpacing(10);
    m_spinner = new SmallSpinner(10, footer);
    footerRow->addWidget(m_spinner);
    m_step = text(QString(), ThemePalette::font(11.5), textSecondary(), footer);
    m_step->setObjectName(QStringLiteral("workspaceStep"));
    footerRow->addWidget(m_step, 1);
    footerRow->addStretch(0);
    m_cancel = new QPushButton(L("common.cancel"), footer);
    m_cancel->setObjectName(QStringLiteral("workspaceCancel"));
    m_cancel->setFont(ThemePalette::font(12));
    m_cancel->setFlat(true);
    m_cancel->setAutoDefault(false);
    m_cancel->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 8px; }")
                                .arg(cssColor(textSecondary())));
    m_create = new QPushButton(footer);
    m_create->setObjectName(QStringLiteral("workspaceCreate"));
    m_create->setFont(ThemePalette::font(12, QFont::DemiBold));
    m_create->setFlat(true);
    m_create->setDefault(true);
    footerRow->addWidget(m_cancel);
    footerRow->addWidget(m_create);
    column->addWidget(footer);
    connect(m_cancel, &QPushButton::clicked, this, &NewWorkspaceSheet::reject);
    connect(m_create, &QPushButton::clicked, this, &NewWorkspaceSheet::submit);
    // The signal names the project it is about; steps of creates in other projects are ignored.
    connect(&m_service, &WorktreeService::stepChanged, this, [this](const QUuid &id) {
        if (id == m_project.id)
            sync();
    });

    // Showing: a request that forces isolation wins over the remembered choice.
    m_isolated = request.isolated || switchSetting(isolatedDefaultKey, false);
    if (request.agent)
        m_kind = *request.agent;
    // Runs before the repository is read, so canIsolate() still says yes and an isolated start is
    // kept for now. The sync() after the context arrives falls back to the current checkout if the
    // folder turns out unable to take a worktree.
    sync();
    if (m_isolated)
        m_task->setFocus();

    // The repository is read once per sheet; each keystroke plans from memory.
    whenReady(m_service.planContext(project, m_actions.takenPorts()), this, [this](const WorktreeService::PlanContext &context) {
            // From here on plan() can give a result and currentBranch() has a name to show.
            m_context = context;
            sync();
        });
}

// The user's own choice, ignored while a create runs or when the folder cannot be isolated.
void NewWorkspaceSheet::choose(bool isolated)
{
    if (m_working || (isolated && !canIsolate()))
        return;
    m_isolated = isolated;
    // Stored only here. The fallback in sync() changes m_isolated without saving it, so opening
    // the sheet on a folder outside git does not overwrite the remembered preference.
    QSettings().setValue(isolatedDefaultKey, isolated);
    sync();
    if (isolated)
        m_task->setFocus();
}

void NewWorkspaceSheet::setTask(const QString &task) { m_task->setText(task); }

void NewWorkspaceSheet::setKind(SessionKind kind)
{
    m_kind = kind;
    sync();
}

// What a create would do for the text as it stands, or nothing when the current checkout is
// chosen, the task is blank or the repository is not read yet. One sync() may call this three
// times, directly and through canCreate(), so it must stay free of slow work.
std::optional<WorktreePlan> NewWorkspaceSheet::plan() const
{
    const QString task = trimmedBlanks(m_task->text());
    if (!m_isolated || task.isEmpty() || !m_context)
        return std::nullopt;
    return Worktree::plan(task, m_context->repositoryPath, m_context->baseBranch, m_context->entries,
                          m_context->sizes, m_context->branches, {Worktree::defaultBasePort}, m_context->takenPorts,
                          std::nullopt, Worktree::defaultMaxCopyBytes, m_context->takenFolders);
}

// The current checkout needs no plan, so it can be opened even before the repository has been
// read. Isolation needs both a fitting folder and a plan.
bool NewWorkspaceSheet::canCreate() const
{
    if (m_working)
        return false;
    return !m_isolated || (canIsolate() && plan().has_value());
}

// An unread repository counts as fitting, so the isolated card does not start out faint and then
// light up. Nothing can be created on that guess, since plan() also needs the context.
bool NewWorkspaceSheet::canIsolate() const { return !m_context || (m_context->isRepository && m_context->hasCommits); }

// Empty while the context is missing or outside git; the base branch stands in when the context
// names no current branch.
QString NewWorkspaceSheet::currentBranch() const
{
    if (!m_context || !m_context->isRepository)
        return {};
    return m_context->currentBranch.value_or(m_context->baseBranch);
}

// Gives the title, chip, body and availability of one card. An unread folder is described as a
// repository, and the texts change once the context says otherwise.
NewWorkspaceSheet::Choice NewWorkspaceSheet::choice(bool isolated) const
{
    const bool repository = !m_context || m_context->isRepository;
    if (!isolated) {
        // Outside git there is no branch to name: the folder is what agents write into.
        if (!repository)
            return {L("workspace.new.folder.title"), m_project.name, L("workspace.new.folder.body"), true};
        // The name is empty until the context is read; the single space then keeps the chip's text
        // from being empty.
        const QString branch = currentBranch();
        return {L("workspace.new.current.title"), branch.isEmpty() ? QStringLiteral(" ") : branch,
                L("workspace.new.current.body"), true};
    }
    // No repository is tested first because canIsolate() is false for that case too; the other
    // order would ask for a commit where git itself is missing.
    QString body = L("workspace.new.isolated.body");
    if (!repository)
        body = L("workspace.new.isolated.needsGit");
    else if (!canIsolate())
        body = L("workspace.new.isolated.needsCommit");
    return {L("workspace.new.isolated.title"), L("workspace.new.isolated.chip"), body, canIsolate()};
}

void NewWorkspaceSheet::showFailureDetail(bool shown)
{
    m_failureDetailShown = shown;
    sync();
}

void NewWorkspaceSheet::submit()
{
    if (!canCreate())
        return;
    // Nothing has to be made on disk, so the workspace opens at once and the sheet closes.
    if (!m_isolated) {
        openWorkspace(std::nullopt, std::nullopt, std::nullopt);
        accept();
        return;
    }
    const auto made = plan();
    if (!made)
        return;
    // Set before sync() so that it locks the cards, the task and the create button for as long as
    // the create runs; the failure of an earlier try is cleared with it.
    m_working = true;
    m_failure.reset();
    m_failureDetailShown = false;
    sync();
    // The create may outlive the sheet; what it does at its end depends on whether the user
    // cancelled meanwhile.
    const QPointer<NewWorkspaceSheet> self(this);
    // A copy of the handle to the shared flag, not of its value: reject() sets the flag later and
    // the callback still reads it after the sheet is deleted.
    const auto cancelled = m_cancelled;
    // The question after a cancel needs a parent that outlives the sheet, so it is the sheet's own
    // parent, tracked in case that goes too.
    const QPointer<QWidget> host(parentWidget());
    const QPointer<WorktreeService> service(&m_service);
    const Project project = m_project;
    const WorktreePlan plan = *made;
    // Tied to the service, not to the sheet, so the callback still runs when the sheet has been
    // deleted and a finished worktree does not go unnoticed. For the same reason project and plan
    // are captured as copies.
    whenReady(m_service.create(plan, project), &m_service, [self, cancelled, host, service, project, plan](
                                                         const std::optional<QString> &path) {
        // The flag is tested as well as the pointer because a cancelled sheet may still exist for
        // a while after it is closed.
        if (!*cancelled && self) {
            self->m_working = false;
            if (path) {
                self->openWorkspace(path, plan.branch, self->m_task->text());
                self->accept();
            } else {
                // The result only says that there is no path; the reason is in the service's last
                // step. If that is not a failed one, a general message is shown. The sheet stays
                // open with its task, ready for another try.
                const auto step = service ? service->step(project.id) : std::nullopt;
                self->m_failure = step && step->kind == WorktreeService::Step::Kind::failed
                                      ? *step
                                      : WorktreeService::Step::failed(L("worktree.error.createFailed"));
                self->sync();
            }
            return;
        }
        // Reached after a cancel or once the sheet is gone. Without a path the create left no
        // worktree to ask about, and without the service none could be removed.
        if (!path || !service)
            return;
        // Cancelled after git made the worktree: it is offered for removal, not left behind
        // unasked.
        auto *ask = new QMessageBox(QMessageBox::Question, L("workspace.new.cancelled.title"),
                                    L10n::format(L("workspace.new.cancelled.body"), {plan.branch}),
                                    QMessageBox::NoButton, host);
        ask->setObjectName(QStringLiteral("cancelledWorktreeQuestion"));
        // open() returns at once, so the box has to delete itself when it closes.
        ask->setAttribute(Qt::WA_DeleteOnClose);
        QPushButton *remove = ask->addButton(L("workspace.new.cancelled.remove"), QMessageBox::DestructiveRole);
        remove->setObjectName(QStringLiteral("removeCancelledWorktree"));
        ask->addButton(L("workspace.new.cancelled.keep"), QMessageBox::RejectRole);
        // Only this button has an action; keeping the worktree or dismissing the question leaves
        // it as it is. The service is the connection's context, so the click does nothing once the
        // service is gone.
        QObject::connect(remove, &QPushButton::clicked, service, [service, project, plan] {
            if (service)
                service->discard(plan.path, plan.branch, project);
        });
        ask->open();
    });
}

// QDialog sends Escape and closing the window here as well, so each of these cancels a running
// create just as the button does.
void NewWorkspaceSheet::reject()
{
    // The flag is set before the service is told, so a create that ends during cancelCreate()
    // already counts as cancelled.
    if (m_working) {
        *m_cancelled = true;
        m_service.cancelCreate(m_project.id);
    }
    QDialog::reject();
}

// Without a path and branch the workspace works in the current checkout. The agent starts second
// because it needs the leaf that opening returns.
void NewWorkspaceSheet::openWorkspace(const std::optional<QString> &worktreePath, const std::optional<QString> &branch,
                                      const std::optional<QString> &title)
{
    const auto leaf = m_actions.openWorkspace(m_project, title.value_or(QString()), worktreePath, branch);
    if (m_request.agent)
        m_actions.startAgent(m_project, m_kind, leaf);
}

// Brings every widget in line with the members. It can be called at any time and in any state, so
// handlers change a member and call this instead of touching widgets themselves.
void NewWorkspaceSheet::sync()
{
    // A folder that cannot take a worktree opens on the current checkout.
    if (m_isolated && !canIsolate())
        m_isolated = false;
    // Taken after the fallback above, since everything from here on reads m_isolated.
    const Choice current = choice(false);
    const Choice isolated = choice(true);
    m_current->setTexts(current.title, current.chip, current.body);
    m_isolatedCard->setTexts(isolated.title, isolated.chip, isolated.body);
    m_isolatedCard->setAvailable(isolated.available);
    m_current->setSelected(!m_isolated);
    m_isolatedCard->setSelected(m_isolated);
    m_taskBlock->setVisible(m_isolated);
    // The card shows only while there is a plan and keeps its last rows when hidden; setPlan()
    // rebuilds them only if the next plan differs.
    const auto planned = plan();
    m_card->setVisible(planned.has_value());
    if (planned)
        m_card->setPlan(*planned);
    for (const auto &[kind, chip] : std::as_const(m_agents)) {
        const bool selected = kind == m_kind;
        chip->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 7px; "
                                           "padding: 6px 11px; }")
                                .arg(cssColor(selected ? textPrimary() : textSecondary()),
                                     cssColor(selected ? withOpacity(SessionKinds::tint(kind), 0.18) : white(0.055))));
    }
    // A step the service still holds from before does not show, as both the spinner and the text
    // also require a create running from this sheet.
    const std::optional<WorktreeService::Step> step = m_service.step(m_project.id);
    const bool showStep = m_working && step.has_value();
    m_spinner->setVisible(showStep);
    m_step->setText(showStep ? step->label() : QString());
    m_failureBlock->setVisible(m_failure.has_value() && !m_working);
    if (m_failure) {
        m_failureText->setText(m_failure->text);
        const bool hasDetail = !m_failure->detail.isEmpty();
        m_failureToggle->setVisible(hasDetail);
        m_failureToggle->setText(m_failureDetailShown ? L("workspace.new.gitText.hide") : L("workspace.new.gitText.show"));
        m_failureDetail->setText(m_failure->detail);
        m_failureDetail->setVisible(hasDetail && m_failureDetailShown);
    }
    m_create->setText(m_request.agent ? L("workspace.new.createAndLaunch") : L("workspace.new.create"));
    // While a create runs canCreate() is false, which keeps a second one from being started.
    m_create->setEnabled(canCreate());
    m_create->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 8px; }")
                                .arg(cssColor(canCreate() ? accent() : textSecondary())));
    m_current->setEnabled(!m_working);
    // Both conditions are needed: availability alone would let the card be clicked during a
    // create.
    m_isolatedCard->setEnabled(!m_working && isolated.available);
    // Once the worktree is made this text becomes the workspace's title, so the user must not be
    // able to change it while the create runs.
    m_task->setReadOnly(m_working);
    fitHeight();
}

void NewWorkspaceSheet::fitHeight()
{
    // The height its wrapped texts need at the sheet's own width (adjustSize asks at the
    // layout's preferred width, where they wrap less).
    layout()->activate();
    // With wrapped texts the height depends on the width, so it is asked for at sheetWidth; the
    // plain size hint serves only if no item in the layout depends on its width.
    const int height =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(sheetWidth) : layout()->totalSizeHint().height();
    // Resizing only on a real difference keeps the layout requests handled in event() from setting
    // off further resizes.
    if (height != this->height())
        resize(sheetWidth, height);
}

bool NewWorkspaceSheet::event(QEvent *event)
{
    // The base class goes first, so QDialog has dealt with the event before the height is
    // measured.
    const bool handled = QDialog::event(event);
    // A text that changed, or a block shown, asks for a new layout: the sheet grows or
    // shrinks to it.
    if (event->type() == QEvent::LayoutRequest)
        fitHeight();
    return handled;
}

// One solid colour, about 18, 19, 22 in 8-bit RGB, behind all blocks; the labels made by text()
// are transparent and let it through.
void NewWorkspaceSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgbF(0.071f, 0.075f, 0.086f));
}

} // namespace kavrit
