/*
 * Shows a plan's Markdown as a rendered preview with a to-do list, or as plain text in an editor,
 * with a bar to build the plan or send it back. The views do not change the plan themselves: a row
 * signals what was clicked, the list turns that into a complete new Markdown text, and the surface
 * passes it on with the draft's key. The changed text becomes visible when it returns through
 * setDraft(), whose refresh() hands it to the preview and the list. Editing and revising are local
 * flags that refresh() turns into page numbers.
 */
#include "app/services/transcripts/PlanViews.h"

#include "app/base/L10n.h"
#include "app/services/transcripts/ViewKit.h"

#include <QEnterEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavrit {
using namespace ViewKit;

namespace {

QFont sized(QFont f, double points, int weight = QFont::Normal)
{
    // Works on a copy of the widget's own font, so its family and other attributes are kept.
    f.setPointSizeF(points);
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

QPushButton *plainButton(const QString &text, double points, const QColor &color, QWidget *parent, int weight = QFont::Normal)
{
    auto *b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(sized(b->font(), points, weight));
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; padding: 0 2px; }")
                         .arg(css(color)));
    return b;
}

// The shared look of Revise and Send back.
QPushButton *actionLabel(const QString &text, bool prominent, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedHeight(28);
    b->setFont(sized(b->font(), 12.5, QFont::DemiBold));
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 6px; padding: 0 12px; }")
                         .arg(prominent ? QStringLiteral("black") : css(textPrimary()),
                              prominent ? css(accent()) : css(white(0.05))));
    return b;
}

QFrame *hairline(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(css(white(0.08))));
    return line;
}

QString withCount(const char *key, std::initializer_list<int> counts)
{
    // The counts fill the text's placeholders in the order given: for 5 items with 2 done the list
    // passes 2, then 5.
    QVariantList args;
    for (int c : counts)
        args.append(c);
    return L10n::format(L(key), args);
}

} // namespace

// Row ------------------------------------------------------------------------------------------

PlanTodoRow::PlanTodoRow(const PlanTodo &todo, bool editing, const QString &editedText, QWidget *parent)
    : QWidget(parent), m_todo(todo)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    setMinimumHeight(24);

    m_check = new QPushButton(this);
    m_check->setObjectName(QStringLiteral("checkbox"));
    m_check->setFlat(true);
    m_check->setFixedSize(16, 24);
    m_check->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    auto *glyph = new GlyphLabel(todo.done ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), 13,
                                 todo.done ? accent() : textSecondary(), m_check);
    glyph->setGeometry(0, 4, 16, 16);
    // The glyph lies over the button and would otherwise take the clicks meant for it.
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_check, &QPushButton::clicked, this, &PlanTodoRow::toggle);
    row->addWidget(m_check);

    // A row is built either for editing or for display and never switches: to change the mode, the
    // list builds new rows.
    if (editing) {
        m_edit = new QLineEdit(editedText, this);
        m_edit->setFrame(false);
        m_edit->setFont(sized(m_edit->font(), 14));
        m_edit->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: transparent; }").arg(css(textPrimary())));
        // textEdited reports typing only, not text set by code. The list keeps each change, so
        // that the typed text survives a rebuild of the rows.
        connect(m_edit, &QLineEdit::textEdited, this, &PlanTodoRow::editedTextChanged);
        // The signal carries no text: the list commits what the last editedTextChanged told it.
        connect(m_edit, &QLineEdit::returnPressed, this, &PlanTodoRow::commit);
        row->addWidget(m_edit, 1);
    } else {
        m_text = new QPushButton(todo.text, this);
        m_text->setFlat(true);
        m_text->setCursor(Qt::IBeamCursor);
        QFont f = sized(m_text->font(), 14);
        f.setStrikeOut(todo.done);
        m_text->setFont(f);
        m_text->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; text-align: left; }")
                                  .arg(css(todo.done ? textSecondary() : textPrimary())));
        m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        connect(m_text, &QPushButton::clicked, this, &PlanTodoRow::beginEditing);
        row->addWidget(m_text, 1);
    }

    m_remove = new QPushButton(this);
    m_remove->setObjectName(QStringLiteral("remove"));
    m_remove->setFlat(true);
    m_remove->setFixedSize(18, 18);
    m_remove->setToolTip(L("shell.plan.todos.remove"));
    m_remove->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    auto *cross = new GlyphLabel(QStringLiteral("xmark"), 9, textSecondary(), m_remove);
    cross->setGeometry(0, 0, 18, 18);
    cross->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_remove, &QPushButton::clicked, this, &PlanTodoRow::remove);
    row->addWidget(m_remove);
    // Sets the first state: the cross starts out hidden in a display row and visible in an editing
    // one.
    updateRemove();
}

bool PlanTodoRow::removeVisible() const
{
    // While the row is edited the cross stays visible even when the pointer is elsewhere.
    return m_hovering || isEditing();
}

void PlanTodoRow::enterEvent(QEnterEvent *event)
{
    // Must be set before updateRemove(), which reads it through removeVisible().
    m_hovering = true;
    updateRemove();
    QWidget::enterEvent(event);
}

void PlanTodoRow::leaveEvent(QEvent *event)
{
    m_hovering = false;
    updateRemove();
    QWidget::leaveEvent(event);
}

void PlanTodoRow::updateRemove()
{
    // Transparent, not hidden: the button keeps its place in the row.
    for (QWidget *child : m_remove->findChildren<QWidget *>())
        child->setVisible(removeVisible());
}

// List -----------------------------------------------------------------------------------------

PlanTodoList::PlanTodoList(const QString &markdown, QWidget *parent) : QWidget(parent), m_markdown(markdown)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto *header = new QHBoxLayout();
    header->setSpacing(6);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("count"));
    m_count->setFont(sized(m_count->font(), 11));
    m_count->setStyleSheet(QStringLiteral("color: %1;").arg(css(textSecondary())));
    header->addWidget(m_count);
    header->addStretch(1);
    m_convert = plainButton(QString(), 11, accent(), this, QFont::DemiBold);
    m_convert->setObjectName(QStringLiteral("convert"));
    // Uses the Markdown held at the time of the click, not the one the list was created with.
    connect(m_convert, &QPushButton::clicked, this, [this] { Q_EMIT updated(PlanTodos::convertingSteps(m_markdown)); });
    header->addWidget(m_convert);
    column->addLayout(header);
    column->addWidget(hairline(this));

    m_rows = new QVBoxLayout();
    m_rows->setSpacing(4);
    column->addLayout(m_rows);

    auto *add = new QHBoxLayout();
    add->setSpacing(8);
    auto *plus = new GlyphLabel(QStringLiteral("plus"), 10, textSecondary(), this);
    plus->setFixedSize(16, 24);
    add->addWidget(plus);
    m_add = new QLineEdit(this);
    m_add->setObjectName(QStringLiteral("add"));
    m_add->setFrame(false);
    m_add->setPlaceholderText(L("shell.plan.todos.add"));
    m_add->setFont(sized(m_add->font(), 14));
    m_add->setFixedHeight(24);
    m_add->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: transparent; }").arg(css(textPrimary())));
    connect(m_add, &QLineEdit::returnPressed, this, [this] {
        // The text is copied before the field is cleared, and the field is cleared before the
        // signal, so a handler that acts at once already finds it empty.
        const QString text = m_add->text();
        m_add->clear();
        Q_EMIT updated(PlanTodos::appending(text, m_markdown));
    });
    add->addWidget(m_add, 1);
    column->addLayout(add);
    rebuild();
}

void PlanTodoList::setMarkdown(const QString &markdown)
{
    // The surface calls this on every refresh(), also when only a mode changed. Without this test
    // each call would replace the rows, and an open edit field would lose its focus and cursor
    // position.
    if (markdown == m_markdown)
        return;
    m_markdown = markdown;
    rebuild();
}

QString PlanTodoList::countText() const
{
    return m_count->text();
}

QList<PlanTodoRow *> PlanTodoList::rows() const
{
    // Goes through the layout and not through the child widgets: rows taken out by rebuild() stay
    // children until they are deleted, but are no longer in the layout.
    QList<PlanTodoRow *> out;
    for (int i = 0; i < m_rows->count(); ++i)
        if (auto *row = qobject_cast<PlanTodoRow *>(m_rows->itemAt(i)->widget()))
            out.append(row);
    return out;
}

void PlanTodoList::rebuild()
{
    // Everything below is derived from m_markdown, and the rows keep line numbers from this
    // reading. They hold only as long as the text stays the same, which is why setMarkdown()
    // rebuilds whenever it differs.
    const std::vector<PlanTodo> items = PlanTodos::items(m_markdown);
    int done = 0;
    for (const PlanTodo &t : items)
        done += t.done ? 1 : 0;
    // With three items, one of them done, the text gets the counts 1 and 3; an empty list has a
    // text of its own.
    m_count->setText(items.empty() ? L("shell.plan.todos.none")
                                   : withCount("shell.plan.todos.count", {done, static_cast<int>(items.size())}));
    const QStringList steps = PlanTodos::convertibleSteps(m_markdown);
    m_convert->setVisible(!steps.isEmpty());
    m_convert->setText(withCount("shell.plan.todos.convert", {static_cast<int>(steps.size())}));

    // A row may be rebuilt from inside its own signal: let it go after the event.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        // Hidden at once, because deleteLater() leaves the old row in place until control is back
        // in the event loop, where it would show along with its successor.
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting it does not delete the widget it
        // refers to.
        delete item;
    }
    for (const PlanTodo &todo : items) {
        // An unset m_editingLine equals no line, so all rows are then built for display. The
        // edited text goes to each row, but only the one being edited uses it.
        auto *row = new PlanTodoRow(todo, m_editingLine == todo.line, m_editedText, this);
        const int line = todo.line;
        connect(row, &PlanTodoRow::toggle, this, [this, line] { Q_EMIT updated(PlanTodos::toggling(line, m_markdown)); });
        connect(row, &PlanTodoRow::beginEditing, this, [this, todo] {
            // Both fields are set before rebuild(), which reads them to open this row as an edit
            // field filled with its present text. As there is one m_editingLine, opening a row
            // closes the one edited before.
            m_editedText = todo.text;
            m_editingLine = todo.line;
            rebuild();
            // The clicked row has just been replaced, so the focus has to go to the new field,
            // which is found through the fresh rows.
            for (PlanTodoRow *r : rows())
                if (r->editField())
                    r->editField()->setFocus();
        });
        connect(row, &PlanTodoRow::editedTextChanged, this, [this](const QString &text) { m_editedText = text; });
        connect(row, &PlanTodoRow::commit, this, [this, line] {
            // The new text is worked out first, while the line number still fits m_markdown. The
            // signal comes last, because its receiver may call setMarkdown() at once, and the rows
            // it then builds must no longer be in edit mode.
            const QString next = PlanTodos::renaming(line, m_editedText, m_markdown);
            m_editingLine.reset();
            // Needed even though a changed text brings its own rebuild: if the name stayed the
            // same, setMarkdown() returns early and the edit field would remain open.
            rebuild();
            Q_EMIT updated(next);
        });
        connect(row, &PlanTodoRow::remove, this, [this, line] {
            if (m_editingLine == line) {
                m_editingLine.reset();
                rebuild();
            }
            Q_EMIT updated(PlanTodos::removing(line, m_markdown));
        });
        m_rows->addWidget(row);
    }
}

// Build button ---------------------------------------------------------------------------------

PlanBuildButton::PlanBuildButton(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("buildButton"));
    // A QWidget subclass does not paint a style sheet background without this attribute. The
    // selector by object name below keeps the colour and the rounding off the child buttons.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#buildButton { background: %1; border-radius: 6px; }").arg(css(accent())));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_main = new QPushButton(L("shell.chat.plan.build"), this);
    m_main->setFixedHeight(28);
    m_main->setFont(sized(m_main->font(), 12.5, QFont::DemiBold));
    m_main->setCursor(Qt::PointingHandCursor);
    m_main->setStyleSheet(QStringLiteral("QPushButton { color: black; border: none; background: transparent; padding: 0 12px; }"));
    connect(m_main, &QPushButton::clicked, this, &PlanBuildButton::build);
    row->addWidget(m_main);
    auto *separator = new QFrame(this);
    separator->setFixedSize(1, 28);
    separator->setStyleSheet(QStringLiteral("background: rgba(0,0,0,0.18);"));
    row->addWidget(separator);
    m_menu = new QToolButton(this);
    m_menu->setFixedSize(22, 28);
    // A press opens the menu at once; the button has no click action of its own.
    m_menu->setPopupMode(QToolButton::InstantPopup);
    m_menu->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; } "
                                         "QToolButton::menu-indicator { image: none; width: 0; }"));
    auto *chevron = new GlyphLabel(QStringLiteral("chevron.down"), 10, Qt::black, m_menu);
    chevron->setGeometry(0, 0, 22, 28);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *menu = new QMenu(m_menu);
    // Sends the same signal as the main button, so both ways lead to one handler.
    menu->addAction(L("shell.plan.buildHere"), this, &PlanBuildButton::build);
    menu->addAction(L("shell.plan.buildAsTeam"), this, &PlanBuildButton::buildAsTeam);
    m_menu->setMenu(menu);
    row->addWidget(m_menu);
}

// Surface --------------------------------------------------------------------------------------

double PlanSurfaceView::titlePointSize(std::optional<double> width)
{
    // Tested from the widest down, so the order matters: 2560 gives 12.5, 1920 gives 11.25 and
    // 1440 gives 10.5. An unknown width also gives 10.5.
    if (width && *width >= 2400)
        return 12.5;
    if (width && *width >= 1700)
        return 11.25;
    return 10.5;
}

PlanSurfaceView::PlanSurfaceView(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, windowBackground());
    setPalette(p);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // refresh() chooses the page by number, 0 for the empty state and 1 for the plan, so the two
    // addWidget() calls must stay in this order.
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    // Empty state.
    auto *empty = new QWidget(m_pages);
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch(1);
    auto *glyph = new GlyphLabel(QStringLiteral("list.bullet.rectangle"), 28, textSecondary(), empty);
    glyph->setFixedSize(40, 40);
    emptyColumn->addWidget(glyph, 0, Qt::AlignHCenter);
    auto *goneTitle = new QLabel(L("shell.plan.gone.title"), empty);
    goneTitle->setObjectName(QStringLiteral("goneTitle"));
    goneTitle->setFont(sized(goneTitle->font(), 13, QFont::DemiBold));
    goneTitle->setStyleSheet(QStringLiteral("color: %1;").arg(css(textPrimary())));
    goneTitle->setAlignment(Qt::AlignHCenter);
    goneTitle->setMaximumWidth(380);
    emptyColumn->addWidget(goneTitle, 0, Qt::AlignHCenter);
    auto *goneBody = new QLabel(L("shell.plan.gone.body"), empty);
    goneBody->setWordWrap(true);
    goneBody->setAlignment(Qt::AlignHCenter);
    goneBody->setMaximumWidth(380);
    goneBody->setStyleSheet(QStringLiteral("color: %1;").arg(css(textSecondary())));
    emptyColumn->addWidget(goneBody, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    m_pages->addWidget(empty);

    // The plan.
    auto *content = new QWidget(m_pages);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(content);
    header->setFixedHeight(28);
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("background: %1;").arg(css(white(0.02))));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 0, 12, 0);
    headerRow->setSpacing(6);
    auto *planGlyph = new GlyphLabel(QStringLiteral("list.bullet.rectangle"), 11, accent(), header);
    planGlyph->setFixedSize(14, 14);
    headerRow->addWidget(planGlyph);
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("title"));
    // The header's style sheet has no selector and so applies to its children too. Without a
    // transparent background here the label would paint the header's tint a second time.
    m_title->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(textPrimary())));
    headerRow->addWidget(m_title);
    m_badge = new QLabel(L("shell.plan.edited"), header);
    m_badge->setFixedHeight(18);
    m_badge->setFont(sized(m_badge->font(), 9.5, QFont::DemiBold));
    m_badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 9px; padding: 0 6px;")
                               .arg(css(textSecondary()), css(white(0.05))));
    headerRow->addWidget(m_badge);
    headerRow->addStretch(1);
    headerRow->addSpacing(6);
    m_editToggle = plainButton(L("shell.plan.edit"), 12.5, accent(), header);
    connect(m_editToggle, &QPushButton::clicked, this, &PlanSurfaceView::toggleEditing);
    headerRow->addWidget(m_editToggle);
    column->addWidget(header);
    column->addWidget(hairline(content));

    // Page 0 is the preview with the to-do list and page 1 the editor; refresh() relies on this
    // order.
    m_body = new QStackedWidget(content);
    auto *scroll = new QScrollArea(m_body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(scrollStyle(windowBackground()));
    auto *previewBox = new QWidget();
    auto *centred = new QHBoxLayout(previewBox);
    centred->setContentsMargins(24, 16, 24, 16);
    auto *previewColumn = new QWidget(previewBox);
    // Limits the line length on wide windows; the stretches added to the row below centre the
    // column.
    previewColumn->setMaximumWidth(680);
    auto *previewLayout = new QVBoxLayout(previewColumn);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->setSpacing(24);
    m_preview = new QLabel(previewColumn);
    m_preview->setObjectName(QStringLiteral("preview"));
    // The label renders the Markdown itself, so the plan text is passed to it unconverted.
    m_preview->setTextFormat(Qt::MarkdownText);
    m_preview->setWordWrap(true);
    m_preview->setOpenExternalLinks(true);
    m_preview->setTextInteractionFlags(Qt::TextBrowserInteraction);
    m_preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_preview->setFont(sized(m_preview->font(), 12.5));
    m_preview->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(css(textPrimary())));
    previewLayout->addWidget(m_preview);
    m_todos = new PlanTodoList(QString(), previewColumn);
    // The list knows nothing of drafts, so the key is added here, read at the time of the signal.
    // Without a draft the change is dropped.
    connect(m_todos, &PlanTodoList::updated, this, [this](const QString &text) {
        if (m_draft)
            Q_EMIT planTextChanged(m_draft->key, text);
    });
    previewLayout->addWidget(m_todos);
    previewLayout->addStretch(1);
    centred->addStretch(1);
    // The factor of 100 against 1 on each side gives the column nearly all the width until it
    // reaches its maximum. With 1020 pixels inside the margins it takes 680, and the sides share
    // the remaining 340.
    centred->addWidget(previewColumn, 100);
    centred->addStretch(1);
    scroll->setWidget(previewBox);
    m_body->addWidget(scroll);
    // The editor starts out empty and gets its text from toggleEditing() when editing begins.
    m_editor = new QPlainTextEdit(m_body);
    m_editor->setFrameShape(QFrame::NoFrame);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(11);
    m_editor->setFont(mono);
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { color: %1; background: %2; padding: 12px; }")
                                .arg(css(textPrimary()), css(windowBackground())));
    m_body->addWidget(m_editor);
    column->addWidget(m_body, 1);

    m_barLine = hairline(content);
    column->addWidget(m_barLine);
    m_bar = new QWidget(content);
    m_bar->setFixedHeight(48);
    m_bar->setAttribute(Qt::WA_StyledBackground);
    m_bar->setStyleSheet(QStringLiteral("background: %1;").arg(css(white(0.02))));
    auto *barRow = new QHBoxLayout(m_bar);
    barRow->setContentsMargins(12, 0, 12, 0);
    // Page 0 holds Revise and Build, page 1 the feedback field; refresh() selects between them by
    // m_revising.
    m_barModes = new QStackedWidget(m_bar);
    // Keeps the bar's own tint, which its style sheet also passes on to children, from being
    // painted again by these pages.
    m_barModes->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *normal = new QWidget(m_barModes);
    auto *normalRow = new QHBoxLayout(normal);
    normalRow->setContentsMargins(0, 0, 0, 0);
    normalRow->setSpacing(6);
    normalRow->addStretch(1);
    m_revise = actionLabel(L("shell.chat.plan.revise"), false, normal);
    connect(m_revise, &QPushButton::clicked, this, [this] {
        // refresh() must switch the page before the focus is set, so that the field is already
        // visible when it gets it.
        m_revising = true;
        refresh();
        m_feedback->setFocus();
    });
    normalRow->addWidget(m_revise);
    m_build = new PlanBuildButton(normal);
    connect(m_build, &PlanBuildButton::build, this, &PlanSurfaceView::buildHere);
    connect(m_build, &PlanBuildButton::buildAsTeam, this, &PlanSurfaceView::buildAsTeam);
    normalRow->addWidget(m_build);
    m_barModes->addWidget(normal);
    auto *revising = new QWidget(m_barModes);
    auto *revisingRow = new QHBoxLayout(revising);
    revisingRow->setContentsMargins(0, 0, 0, 0);
    revisingRow->setSpacing(6);
    m_feedback = new QLineEdit(revising);
    m_feedback->setFrame(false);
    m_feedback->setFixedHeight(28);
    m_feedback->setPlaceholderText(L("shell.chat.plan.feedbackPlaceholder"));
    m_feedback->setFont(sized(m_feedback->font(), 12.5));
    m_feedback->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border-radius: 6px; padding: 0 8px; }")
                                  .arg(css(textPrimary()), css(white(0.05))));
    connect(m_feedback, &QLineEdit::returnPressed, this, &PlanSurfaceView::sendBack);
    revisingRow->addWidget(m_feedback, 1);
    m_cancel = plainButton(L("common.cancel"), 12.5, textSecondary(), revising);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // The feedback typed so far is not cleared, so it is there again when Revise is clicked
        // the next time.
        m_revising = false;
        refresh();
    });
    revisingRow->addWidget(m_cancel);
    m_sendBack = actionLabel(L("shell.chat.plan.sendFeedback"), true, revising);
    connect(m_sendBack, &QPushButton::clicked, this, &PlanSurfaceView::sendBack);
    revisingRow->addWidget(m_sendBack);
    m_barModes->addWidget(revising);
    barRow->addWidget(m_barModes);
    column->addWidget(m_bar);
    m_pages->addWidget(content);
    // Comes last because refresh() uses the widgets made above. With no draft set yet it selects
    // the empty state.
    refresh();
}

void PlanSurfaceView::setDraft(const std::optional<PlanSurfaceDraft> &draft)
{
    // Replaces the data only: the editing and revising flags and the editor's text are left as
    // they are.
    m_draft = draft;
    refresh();
}

QString PlanSurfaceView::editorText() const
{
    return m_editor->toPlainText();
}

QString PlanSurfaceView::feedback() const
{
    return m_feedback->text();
}

bool PlanSurfaceView::actionBarShown() const
{
    // False without a draft as well, so a caller need not test for one first.
    return m_draft && m_draft->awaitingApproval;
}

bool PlanSurfaceView::emptyStateShown() const
{
    return !m_draft;
}

void PlanSurfaceView::refresh()
{
    // Without a draft only the page changes. The widgets on the hidden plan page keep their last
    // contents until a draft comes in and fills them again.
    m_pages->setCurrentIndex(m_draft ? 1 : 0);
    if (!m_draft)
        return;
    // There may be no primary screen, in which case the title gets its smallest size. The width is
    // in device-independent pixels: a screen 3840 pixels wide at a scale of 2 counts as 1920 and
    // gives 11.25 points.
    const QScreen *screen = QGuiApplication::primaryScreen();
    m_title->setFont(sized(m_title->font(), titlePointSize(screen ? std::optional<double>(screen->geometry().width())
                                                                   : std::nullopt),
                           QFont::DemiBold));
    m_title->setText(m_draft->title);
    m_badge->setVisible(m_draft->edited);
    m_editToggle->setText(m_editing ? L("shell.plan.preview") : L("shell.plan.edit"));
    m_body->setCurrentIndex(m_editing ? 1 : 0);
    // refresh() also runs when just a mode was switched, and then the preview is left alone.
    if (m_preview->text() != m_draft->planText)
        m_preview->setText(m_draft->planText);
    m_todos->setMarkdown(m_draft->planText);
    // The line and the bar are separate widgets in the column, so both have to be shown or hidden
    // together.
    m_barLine->setVisible(m_draft->awaitingApproval);
    m_bar->setVisible(m_draft->awaitingApproval);
    m_barModes->setCurrentIndex(m_revising ? 1 : 0);
}

void PlanSurfaceView::saveEditorIfEditing()
{
    // Does nothing in preview mode, so the build actions can call it unconditionally. While
    // editing it sends the text even if nothing was typed.
    if (m_editing && m_draft)
        Q_EMIT planTextChanged(m_draft->key, m_editor->toPlainText());
}

void PlanSurfaceView::toggleEditing()
{
    if (!m_editing) {
        // Filled only on entering edit mode. refresh() does not touch the editor, so a draft
        // arriving in the meantime does not overwrite what is being typed.
        if (m_draft)
            m_editor->setPlainText(m_draft->planText);
    } else {
        // Has to run before the flag is flipped, because it saves only while m_editing is true.
        saveEditorIfEditing();
    }
    m_editing = !m_editing;
    // Switches the page and the button's text. The preview shows the edited text once the receiver
    // of the change has handed it back through setDraft().
    refresh();
}

void PlanSurfaceView::buildHere()
{
    if (!m_draft)
        return;
    // Copied, because a receiver of planTextChanged may call setDraft() at once and replace or
    // clear m_draft before the second signal is sent.
    const QString key = m_draft->key;
    // The edited text goes out first, so that a directly connected receiver has it before the
    // build request arrives.
    saveEditorIfEditing();
    Q_EMIT buildHereRequested(key);
}

void PlanSurfaceView::buildAsTeam()
{
    if (!m_draft)
        return;
    // Copied and saved in the same order as in buildHere(), for the same reasons; this request
    // also carries a translated text for the receiver.
    const QString key = m_draft->key;
    saveEditorIfEditing();
    Q_EMIT buildAsTeamRequested(key, L("shell.plan.handedToTeam"));
}

void PlanSurfaceView::sendBack()
{
    if (!m_draft)
        return;
    // Reached by the button and by Return in the field. The feedback goes out as typed, even when
    // empty, and neither the field nor the revising flag is reset here.
    Q_EMIT sendBackRequested(m_draft->key, m_feedback->text());
}

} // namespace kavrit
