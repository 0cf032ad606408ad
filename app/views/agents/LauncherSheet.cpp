/*
 * Lays out and runs the modal dialog for starting a session. build() creates the fixed widgets
 * once and wires user edits to LauncherState, which holds the choices. The state answers with its
 * changed signal, and refresh() copies everything back into the widgets, rebuilding cards and
 * preset chips when their keys differ. The first show calls prepare() on the state, which triggers
 * the first refresh. Closing goes through hiding, where the pending pane is released once.
 */
#include "app/views/agents/LauncherSheet.h"

#include "app/base/L10n.h"
#include "app/base/Shortcuts.h"
#include "app/base/SessionText.h"
#include "app/services/chrome/PopoverPlacement.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/FlowLayout.h"
#include "app/views/agents/LauncherKit.h"
#include "app/views/agents/ProjectPicker.h"
#include "core/workspace/ShellLayout.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kavrit {
namespace {

using namespace KitColors;

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a kind is added. custom breaks out to the final return, which also serves a value outside the
// enum.
QString kindSubtitle(SessionKind kind)
{
    switch (kind) {
    case SessionKind::claude: return L("launcher.kind.claude");
    case SessionKind::codex: return L("launcher.kind.codex");
    case SessionKind::gemini: return L("launcher.kind.gemini");
    case SessionKind::shell: return L("launcher.kind.shell");
    case SessionKind::service: return L("launcher.kind.service");
    case SessionKind::custom: break;
    }
    return L("launcher.kind.custom");
}


// AbsoluteSpacing means the extra gap is in pixels per letter, not a percentage of the letter
// width.
QFont tracked(double size, double spacing)
{
    QFont f = kitFont(size, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

QWidget *divider(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain QWidget paints its palette's Window colour only with auto fill on; without this the
    // line would be invisible.
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, white(0.08));
    line->setPalette(p);
    return line;
}

// Gives a borderless button just wide enough for its text: a caption 40 pixels wide yields a
// button of 48 by 30.
DrawnButton *textButton(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    // The text, font and colour are captured by value because the paint callback runs long after
    // this function's references have gone.
    auto *b = new DrawnButton(QSize(QFontMetrics(font).horizontalAdvance(text) + 8, 30),
                              [text, font, color](QPainter &painter, const QRectF &rect, const DrawnButton &) {
                                  painter.setFont(font);
                                  painter.setPen(color);
                                  painter.drawText(rect, Qt::AlignCenter, text);
                              },
                              parent);
    b->setFixedSize(b->sizeHint());
    return b;
}

} // namespace

// m_state gets no QObject parent, since it is a member and dies with the sheet. Both references
// must outlive the sheet, because the destructor may still reach the context through the state.
LauncherSheet::LauncherSheet(LauncherContext &context, CustomAgentStore &agents, QWidget *parent)
    : QDialog(parent), m_state(context, agents)
{
    setWindowTitle(L("launcher.title"));
    setModal(true);
    // The layout counts on these numbers: 584 minus the two 22 pixel side margins leaves 540 for
    // the content, the width the add-agent form asks for.
    setFixedSize(584, 620);
    QPalette p = palette();
    p.setColor(QPalette::Window, background());
    p.setColor(QPalette::WindowText, primary());
    setPalette(p);
    build();
    // Connected after build() because refresh() dereferences the widgets made there. Nothing is
    // refreshed here; the cards first appear when showEvent() prepares the state.
    connect(&m_state, &LauncherState::changed, this, &LauncherSheet::refresh);
    // Launching, starting a login and cancelling in the state share this exit. accept() hides the
    // sheet, which leads to hideEvent() and the release of the pending pane.
    connect(&m_state, &LauncherState::dismissRequested, this, [this] { QDialog::accept(); });
}

LauncherSheet::~LauncherSheet()
{
    // Covers a sheet destroyed while still shown. When the QDialog destructor hides the window,
    // this class's hideEvent() override can no longer run. The member m_state is still alive in
    // this body.
    if (m_prepared && !m_released)
        m_state.releasePendingPane();
}

// Hands the label back through out for a caller that changes its text later; others pass nullptr.
// The label is created without a parent and gets one when its layout is installed.
QWidget *LauncherSheet::sectionLabel(QLabel **out, const QString &text)
{
    auto *l = kitLabel(text, tracked(10.5, 1.05), withAlpha(secondary(), 0.82));
    if (out)
        *out = l;
    return l;
}

// Runs once, from the constructor. It leaves the card grid, preset chips, error and summary empty,
// since refresh() fills them from the state. Members set here are used by refresh() without null
// checks, so each must be created on every path.
void LauncherSheet::build()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header
    auto *header = new QWidget(this);
    header->setFixedHeight(68);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(22, 0, 22, 0);
    headerRow->setSpacing(ShellSpace::l);
    headerRow->addWidget(new KavritMarkView(34, header));
    auto *titles = new QVBoxLayout();
    titles->setSpacing(3);
    titles->addStretch();
    titles->addWidget(kitLabel(L("launcher.title"), kitFont(17, QFont::DemiBold), primary()));
    titles->addWidget(kitLabel(L("launcher.subtitle"), kitFont(12.5), secondary()));
    titles->addStretch();
    headerRow->addLayout(titles);
    headerRow->addStretch();
    // Read once and captured by the badge, so a shortcut changed while this sheet exists doesn't
    // alter the caption.
    const QString newSessionKeys = Shortcuts::caption(QStringLiteral("action.newSession"));
    auto *badge = new DrawnButton(QSize(60, 22), [newSessionKeys](QPainter &painter, const QRectF &rect, const DrawnButton &) {
        paintRounded(painter, rect, ShellRadius::row, white(0.05), white(0.07));
        painter.setFont(kitFont(10.5, QFont::Medium));
        painter.setPen(withAlpha(secondary(), 0.75));
        painter.drawText(rect, Qt::AlignCenter, newSessionKeys);
    });
    badge->setFixedSize(QFontMetrics(kitFont(10.5, QFont::Medium)).horizontalAdvance(newSessionKeys) + 14, 22);
    // The badge reuses DrawnButton just for its painting. The arrow cursor and missing focus keep
    // it from looking or acting like a control, and no click is connected.
    badge->setCursor(Qt::ArrowCursor);
    badge->setFocusPolicy(Qt::NoFocus);
    headerRow->addWidget(badge);
    root->addWidget(header);
    root->addWidget(divider(this));

    // Content
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(22, ShellSpace::xl, 22, ShellSpace::xl);
    column->setSpacing(18);

    auto *projectSection = new QVBoxLayout();
    projectSection->setSpacing(9);
    projectSection->addWidget(sectionLabel(nullptr, L("launcher.project")));
    auto *pickerRow = new QHBoxLayout();
    pickerRow->setSpacing(ShellSpace::m);
    m_picker = new ProjectPicker(content);
    pickerRow->addWidget(m_picker, 1);
    auto *addFolder = new DrawnButton(QSize(40, 40), [](QPainter &painter, const QRectF &rect, const DrawnButton &) {
        paintRounded(painter, rect, 9, white(0.05), white(0.07));
        paintSymbol(painter, rect.center(), QStringLiteral("plus"), secondary(), 12);
    });
    addFolder->setFixedSize(40, 40);
    addFolder->setToolTip(L("launcher.addFolderHelp"));
    pickerRow->addWidget(addFolder);
    projectSection->addLayout(pickerRow);
    column->addLayout(projectSection);
    // The picker reports a choice to the state, and refresh() passes the resulting project id back
    // through setProjects(). The state stays the one place that holds the selection.
    connect(m_picker, &ProjectPicker::projectChosen, &m_state, &LauncherState::selectProject);
    connect(m_picker, &ProjectPicker::addProjectRequested, this, &LauncherSheet::chooseFolder);
    connect(addFolder, &QAbstractButton::clicked, this, &LauncherSheet::chooseFolder);

    auto *launchSection = new QVBoxLayout();
    launchSection->setSpacing(9);
    // The pointer is kept because refresh() swaps this heading when the add-agent form opens.
    launchSection->addWidget(sectionLabel(&m_launchLabel, L("launcher.launch")));
    // Holds the grid, command field and action row in one widget, so refresh() can swap the whole
    // group for m_form with a single visibility change.
    m_cardsColumn = new QWidget(content);
    auto *cardsColumn = new QVBoxLayout(m_cardsColumn);
    cardsColumn->setContentsMargins(0, 0, 0, 0);
    cardsColumn->setSpacing(ShellSpace::m);
    m_grid = new QGridLayout();
    m_grid->setHorizontalSpacing(ShellSpace::m);
    m_grid->setVerticalSpacing(ShellSpace::m);
    // Equal stretch makes both columns take the same share of spare width. A last row with one
    // card therefore leaves its right half empty.
    m_grid->setColumnStretch(0, 1);
    m_grid->setColumnStretch(1, 1);
    cardsColumn->addLayout(m_grid);
    m_command = new InputBox(QStringLiteral("npm run dev"), true, true, m_cardsColumn);
    m_command->setObjectName(QStringLiteral("serviceCommand"));
    cardsColumn->addWidget(m_command);
    // textEdited fires for user input but not for setText(). With textChanged, the writes made in
    // refresh() would go back to the state and start another refresh.
    connect(m_command, &QLineEdit::textEdited, &m_state, &LauncherState::setCustomCommand);
    auto *addRow = new QHBoxLayout();
    addRow->setSpacing(ShellSpace::xl);
    const QFont addFont = kitFont(12.5, QFont::Medium);
    const QString addText = L("agent.add.title");
    // The width is 22 for the circle, 8 for the gap, the text, and 4 to spare. The paint code
    // starts the text at the same offset of 30, so both must change together.
    auto *addAgent = new DrawnButton(QSize(30 + QFontMetrics(addFont).horizontalAdvance(addText) + 4, 24),
                                     [addFont, addText](QPainter &painter, const QRectF &rect, const DrawnButton &) {
                                         const QRectF circle(rect.left(), rect.center().y() - 11, 22, 22);
                                         painter.setPen(Qt::NoPen);
                                         painter.setBrush(white(0.05));
                                         painter.drawEllipse(circle);
                                         paintSymbol(painter, circle.center(), QStringLiteral("plus"), secondary(), 10.5);
                                         painter.setFont(addFont);
                                         painter.setPen(secondary());
                                         painter.drawText(rect.adjusted(30, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, addText);
                                     });
    addAgent->setFixedSize(addAgent->sizeHint());
    // m_state is the context object, so the connection ends when the state is destroyed, which
    // happens before the child widgets go.
    connect(addAgent, &QAbstractButton::clicked, &m_state, [this] {
        // This emits changed, and refresh() shows the form before the call returns. The name field
        // is thus already visible when the next line focuses it.
        m_state.beginAddingAgent();
        m_agentName->setFocus();
    });
    addRow->addWidget(addAgent);
    addRow->addStretch();
    // Counts the tools at each paint instead of storing the text, so refresh() has to call
    // update() to show a new number.
    m_signIn = new DrawnButton(QSize(140, 24), [this](QPainter &painter, const QRectF &rect, const DrawnButton &) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(amber());
        painter.drawEllipse(QPointF(rect.left() + 3, rect.center().y()), 3, 3);
        painter.setFont(tracked(11, 0.7));
        painter.setPen(secondary());
        const QString text = L("launcher.toConnect") + QStringLiteral(" · ") + QString::number(m_state.toolsToConnect().size());
        // Keeps the text clear of the dot on the left and the chevron on the right: a button 140
        // wide leaves 140 - 13 - 14 = 113 for it.
        painter.drawText(rect.adjusted(13, 0, -14, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
        paintSymbol(painter, QPointF(rect.right() - 5, rect.center().y()), QStringLiteral("chevron.down"), secondary(), 8.5);
    });
    m_signIn->setToolTip(L("launcher.connectHelp"));
    connect(m_signIn, &QAbstractButton::clicked, this, [this] {
        QMenu menu(this);
        for (const AgentTool &tool : m_state.toolsToConnect()) {
            // tool is copied into the callback because the list is a temporary that ends with this
            // loop, before the menu opens.
            menu.addAction(tool.name, this, [this, tool] { m_state.startLogin(tool); });
        }
        // exec() blocks until the menu closes, which is why the menu can live on the stack.
        menu.exec(popUpPoint(&menu, m_signIn, {PopoverPlacement::Side::below, PopoverPlacement::Align::start, 0}));
    });
    addRow->addWidget(m_signIn);
    cardsColumn->addLayout(addRow);
    launchSection->addWidget(m_cardsColumn);

    // Add-agent form
    m_form = new DrawnButton(QSize(540, 150), [](QPainter &painter, const QRectF &rect, const DrawnButton &) {
        paintRounded(painter, rect, 10, white(0.03), white(0.07));
    });
    m_form->setCursor(Qt::ArrowCursor);
    m_form->setFocusPolicy(Qt::NoFocus);
    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(ShellSpace::l, ShellSpace::l, ShellSpace::l, ShellSpace::l);
    form->setSpacing(11);
    auto *fields = new QHBoxLayout();
    fields->setSpacing(ShellSpace::m);
    m_agentName = new InputBox(L("agent.add.name"), false, true, m_form);
    m_agentCommand = new InputBox(L("agent.add.command"), true, false, m_form);
    fields->addWidget(m_agentName);
    fields->addWidget(m_agentCommand);
    form->addLayout(fields);
    // Both setters also clear the last validation error, so the message goes away with the first
    // edit after a failed attempt.
    connect(m_agentName, &QLineEdit::textEdited, &m_state, &LauncherState::setNewAgentName);
    connect(m_agentCommand, &QLineEdit::textEdited, &m_state, &LauncherState::setNewAgentCommand);
    // Groups the caption with the chips so that refresh() can hide both when no preset is left to
    // offer.
    m_presetsBlock = new QWidget(m_form);
    auto *presets = new QVBoxLayout(m_presetsBlock);
    presets->setContentsMargins(0, 0, 0, 0);
    presets->setSpacing(7);
    presets->addWidget(kitLabel(L("agent.add.presets"), tracked(10.5, 0.9), withAlpha(secondary(), 0.8)));
    // The chips wrap onto more lines rather than run out of the form.
    auto *chips = new QWidget(m_presetsBlock);
    m_presetsRow = new FlowLayout(7, chips);
    presets->addWidget(chips);
    form->addWidget(m_presetsBlock);
    auto *formButtons = new QHBoxLayout();
    formButtons->setSpacing(ShellSpace::l);
    m_formError = kitLabel(QString(), kitFont(11.5, QFont::Medium), amber());
    formButtons->addWidget(m_formError);
    formButtons->addStretch();
    auto *formCancel = textButton(L("common.cancel"), kitFont(12.5), secondary(), m_form);
    connect(formCancel, &QAbstractButton::clicked, &m_state, &LauncherState::cancelAddingAgent);
    formButtons->addWidget(formCancel);
    const QFont createFont = kitFont(12.5, QFont::DemiBold);
    const QString createText = L("agent.add.create");
    auto *create = new DrawnButton(QSize(QFontMetrics(createFont).horizontalAdvance(createText) + 24, 30),
                                   [createFont, createText](QPainter &painter, const QRectF &rect, const DrawnButton &) {
                                       paintRounded(painter, rect, 7, white(0.085));
                                       painter.setFont(createFont);
                                       painter.setPen(primary());
                                       painter.drawText(rect, Qt::AlignCenter, createText);
                                   });
    create->setFixedSize(create->sizeHint());
    // The Return key in keyPressEvent() ends in the same createAgent(), so validation has a single
    // path.
    connect(create, &QAbstractButton::clicked, &m_state, &LauncherState::createAgent);
    formButtons->addWidget(create);
    form->addLayout(formButtons);
    launchSection->addWidget(m_form);
    column->addLayout(launchSection);

    // The label and field share a widget so that both vanish while the add-agent form is open.
    m_nameSection = new QWidget(content);
    auto *nameSection = new QVBoxLayout(m_nameSection);
    nameSection->setContentsMargins(0, 0, 0, 0);
    nameSection->setSpacing(9);
    nameSection->addWidget(sectionLabel(nullptr, L("launcher.sessionName")));
    m_title = new InputBox(L("launcher.namePlaceholder"), false, true, m_nameSection);
    m_title->setToolTip(L("launcher.nameHint"));
    // The title flows one way, from field to state; refresh() doesn't write it back.
    connect(m_title, &QLineEdit::textEdited, &m_state, &LauncherState::setTitle);
    nameSection->addWidget(m_title);
    column->addWidget(m_nameSection);
    column->addStretch();
    // The stretch gives the content the height left over: 620 - 68 - 60 - 2 for the dividers =
    // 490.
    root->addWidget(content, 1);
    root->addWidget(divider(this));

    // Footer
    auto *footer = new QWidget(this);
    footer->setFixedHeight(60);
    footer->setAutoFillBackground(true);
    QPalette fp = footer->palette();
    // Precomputes 3% white laid over a dark base, channel by channel. For red, 0.071 * 0.97 + 0.03
    // is about 0.099, or 25 of 255. The result is opaque, so nothing has to be blended when
    // painting.
    fp.setColor(QPalette::Window, QColor::fromRgbF(0.071f * 0.97f + 0.03f, 0.075f * 0.97f + 0.03f, 0.086f * 0.97f + 0.03f));
    footer->setPalette(fp);
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(22, 0, 22, 0);
    footerRow->setSpacing(ShellSpace::l);
    m_summary = kitLabel(QString(), kitFont(11.5, QFont::Medium), primary());
    // refresh() writes coloured spans here. Names and messages put into this label must be
    // HTML-escaped, or their characters could be read as markup.
    m_summary->setTextFormat(Qt::RichText);
    footerRow->addWidget(m_summary, 1);
    footerRow->addSpacing(ShellSpace::m);
    auto *cancel = textButton(L("common.cancel"), kitFont(13), secondary(), footer);
    connect(cancel, &QAbstractButton::clicked, &m_state, &LauncherState::cancel);
    footerRow->addWidget(cancel);
    const QFont launchFont = kitFont(13, QFont::DemiBold);
    const QString launchText = L("launcher.launchButton");
    // Adds to the text width 15 of padding on each side, a gap of 7 and 12 for the arrow. A text
    // 60 wide gives 60 + 30 + 7 + 12 = 109.
    m_launch = new DrawnButton(QSize(QFontMetrics(launchFont).horizontalAdvance(launchText) + 30 + 7 + 12, 34),
                               [this, launchFont, launchText](QPainter &painter, const QRectF &rect, const DrawnButton &) {
                                   // The colours follow the state at paint time, so a change in
                                   // canLaunch() needs the update() at the end of refresh().
                                   const bool can = m_state.canLaunch();
                                   paintRounded(painter, rect, ShellRadius::panel, can ? accent() : white(0.05));
                                   const QColor ink = can ? QColor(Qt::black) : secondary();
                                   painter.setFont(launchFont);
                                   painter.setPen(ink);
                                   // Undoes the width sum above: at 109 wide, taking 15 on the
                                   // left and 34 on the right leaves the 60 the text needs. The
                                   // arrow is centred in its slot of 12, 21 from the right edge.
                                   const QRectF textRect = rect.adjusted(15, 0, -15 - 7 - 12, 0);
                                   painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, launchText);
                                   paintSymbol(painter, QPointF(rect.right() - 15 - 6, rect.center().y()),
                                               QStringLiteral("arrow.right"), ink, 10.5);
                               });
    m_launch->setObjectName(QStringLiteral("launchButton"));
    m_launch->setFixedSize(m_launch->sizeHint());
    connect(m_launch, &QAbstractButton::clicked, &m_state, &LauncherState::launch);
    footerRow->addWidget(m_launch);
    root->addWidget(footer);
}

// Walks m_cardKeys because a QHash has no stable order of its own.
QList<LaunchCard *> LauncherSheet::cards() const
{
    QList<LaunchCard *> out;
    for (const QString &key : m_cardKeys)
        out.append(m_cards.value(key));
    return out;
}

// Works in two stages: it replaces the cards when the key list has changed, then sets the
// selection on every call. Comparing keys first matters because each keystroke in a field also
// leads here, and the existing cards should survive that.
void LauncherSheet::rebuildCards()
{
    QStringList keys;
    for (SessionKind kind : m_state.offeredKinds())
        keys << SessionKinds::toRaw(kind);
    for (const AgentSpec &spec : m_state.agents().specs())
        keys << spec.id.toString(QUuid::WithoutBraces) + u'|' + spec.name + u'|' + spec.colorHex;
    if (keys != m_cardKeys) {
        for (LaunchCard *card : std::as_const(m_cards)) {
            // The card leaves the grid and is hidden at once, while its deletion waits for the
            // event loop. This can run from a card's own context menu handler, where deleting it
            // directly would destroy the object whose signal is still being delivered.
            m_grid->removeWidget(card);
            card->hide();
            card->deleteLater();
        }
        m_cards.clear();
        int index = 0;
        auto place = [&](const QString &key, LaunchCard *card) {
            m_cards.insert(key, card);
            // Fills row by row in two columns: index 3 lands in row 1, column 1.
            m_grid->addWidget(card, index / 2, index % 2);
            ++index;
        };
        for (SessionKind kind : m_state.offeredKinds()) {
            auto *card = new LaunchCard(SessionKinds::displayName(kind), kindSubtitle(kind), SessionKinds::tint(kind),
                                        BrandIcon{kind, 18, std::nullopt}, m_cardsColumn);
            connect(card, &QAbstractButton::clicked, &m_state, [this, kind] { m_state.chooseKind(kind); });
            place(SessionKinds::toRaw(kind), card);
        }
        for (const AgentSpec &spec : m_state.agents().specs()) {
            // A colour that doesn't parse falls back to the secondary text colour.
            const auto parsed = parseHexColor(spec.colorHex);
            auto *card = new LaunchCard(spec.name, L("launcher.kind.custom"), parsed ? toColor(*parsed) : secondary(),
                                        BrandIcon{SessionKind::custom, 18, spec}, m_cardsColumn);
            card->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(card, &QAbstractButton::clicked, &m_state, [this, spec] { m_state.chooseAgent(spec); });
            connect(card, &QWidget::customContextMenuRequested, this, [this, card, spec](const QPoint &at) {
                QMenu menu(this);
                menu.addAction(L("agent.remove.confirm"), this, [this, spec] { m_state.removeAgent(spec); });
                // The position arrives in the card's coordinates, while QMenu::exec() expects
                // global ones.
                menu.exec(card->mapToGlobal(at));
            });
            // Must spell the key exactly as the list built at the top does. Otherwise the lookup
            // below returns a null card and setSelected() is called on it.
            place(spec.id.toString(QUuid::WithoutBraces) + u'|' + spec.name + u'|' + spec.colorHex, card);
        }
        m_cardKeys = keys;
    }
    // The keys hold the offered kinds first and the agents after them, so position tells them
    // apart. With four kinds and one agent, indexes 0 to 3 are kinds and index 4 is the agent.
    const auto kinds = m_state.offeredKinds();
    for (qsizetype i = 0; i < m_cardKeys.size(); ++i) {
        LaunchCard *card = m_cards.value(m_cardKeys[i]);
        // A kind card is selected only while no agent is chosen, which keeps a kind and an agent
        // from being highlighted together.
        if (i < qsizetype(kinds.size()))
            card->setSelected(!m_state.specID() && m_state.kind() == kinds[size_t(i)]);
        else
            card->setSelected(m_state.specID() && m_cardKeys[i].startsWith(m_state.specID()->toString(QUuid::WithoutBraces)));
    }
}

// Keeps the chips while the ids of the available presets are unchanged, and replaces them all
// otherwise, for instance after a preset was added as an agent.
void LauncherSheet::rebuildPresets()
{
    const auto presets = m_state.availablePresets();
    QStringList keys;
    for (const AgentSpec &spec : presets)
        keys << spec.id.toString();
    if (keys == m_presetKeys)
        return;
    m_presetKeys = keys;
    while (m_presetsRow->count() > 0) {
        // takeAt() passes the layout item to the caller, and deleting the item doesn't delete its
        // widget, so both are disposed of separately. The widget is deleted later because a chip's
        // own click can lead here through addAgent().
        QLayoutItem *item = m_presetsRow->takeAt(0);
        if (item->widget()) {
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        delete item;
    }
    for (const AgentSpec &spec : presets) {
        auto *chip = new PresetChip(spec);
        connect(chip, &QAbstractButton::clicked, &m_state, [this, spec] { m_state.addAgent(spec); });
        m_presetsRow->addWidget(chip);
    }
}

// Copies the state into the widgets in one pass. It runs on every changed signal, typing included,
// so it has to be repeatable without disturbing focus or the cursor. Nothing here should call a
// state setter that emits, as that would re-enter it.
void LauncherSheet::refresh()
{
    const bool adding = m_state.addingAgent();
    m_launchLabel->setText(adding ? L("agent.add.title").toUpper() : L("launcher.launch"));
    m_picker->setProjects(m_state.context().projects(), m_state.selectedProjectID());
    m_cardsColumn->setVisible(!adding);
    m_form->setVisible(adding);
    m_nameSection->setVisible(!adding);
    rebuildCards();
    rebuildPresets();
    // Depends on rebuildPresets() having just updated m_presetKeys.
    m_presetsBlock->setVisible(!m_presetKeys.isEmpty());

    const bool service = m_state.kind() == SessionKind::service && !m_state.specID();
    // Read before the visibility changes below. Asking relative to the column ignores whether the
    // column itself is hidden behind the add-agent form.
    const bool wasShown = m_command->isVisibleTo(m_cardsColumn);
    m_command->setVisible(service);
    // When the user types, the state already equals the field and setText() is skipped. Calling it
    // anyway would move the cursor to the end after each letter typed in the middle.
    if (m_command->text() != m_state.customCommand())
        m_command->setText(m_state.customCommand());
    // Takes focus just when the field newly appears. Without the wasShown test, typing a session
    // name with the service kind selected would throw focus back here at each letter.
    if (service && !wasShown && isVisible())
        m_command->setFocus();
    m_signIn->setVisible(!m_state.toolsToConnect().empty());
    m_signIn->update();

    // Brings in values the field didn't produce itself, such as the empty text after the form was
    // cancelled or an agent added.
    if (m_agentName->text() != m_state.newAgentName())
        m_agentName->setText(m_state.newAgentName());
    if (m_agentCommand->text() != m_state.newAgentCommand())
        m_agentCommand->setText(m_state.newAgentCommand());
    m_formError->setVisible(m_state.addError().has_value());
    if (const auto error = m_state.addError())
        m_formError->setText(LauncherState::errorText(*error));

    // A blocking reason takes precedence over the summary. The summary is cleared if nothing
    // blocks but the chosen project id is no longer in the list.
    if (const auto blocker = m_state.launchBlocker()) {
        m_summary->setText(QStringLiteral("<span style='color:%1'>⚠ %2</span>").arg(amber().name(), blocker->toHtmlEscaped()));
    } else if (const auto project = m_state.selectedProject()) {
        // The arguments go in through one arg() call, which substitutes in a single pass. A label
        // containing "%3" is thus kept as text, where chained calls could replace it. The
        // separator uses HexArgb because the default colour name drops the alpha.
        m_summary->setText(QStringLiteral("<span style='color:%1'>●</span>&nbsp;&nbsp;<span style='color:%2'>%3</span>"
                                          "&nbsp;&nbsp;<span style='color:%4'>·</span>&nbsp;&nbsp;<span style='color:%5'>%6</span>")
                               .arg(projectColor(*project).name(), primary().name(), m_state.launchLabel().toHtmlEscaped(),
                                    withAlpha(secondary(), 0.55).name(QColor::HexArgb), secondary().name(),
                                    project->name.toHtmlEscaped()));
    } else {
        m_summary->clear();
    }
    m_launch->setEnabled(m_state.canLaunch());
    m_launch->update();
}

void LauncherSheet::chooseFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, L("launcher.chooseFolder"), QDir::homePath());
    // The dialog returns an empty string when cancelled, and the current selection then stays as
    // it was.
    if (!folder.isEmpty())
        m_state.addProjectFolder(folder);
}

// m_prepared limits prepare() to the first show, so showing the sheet again doesn't overwrite what
// the user has picked. prepare() emits changed, which gives the widgets their first content.
void LauncherSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_prepared) {
        m_prepared = true;
        m_state.prepare();
    }
}

// Dismissing the sheet by launch, cancel or Escape passes through here. m_released is shared with
// the destructor, so the pane is released once whichever comes first.
void LauncherSheet::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (m_prepared && !m_released) {
        m_released = true;
        m_state.releasePendingPane();
    }
}

// Needs no cleanup of its own, because QDialog hides the sheet and hideEvent() does the rest.
void LauncherSheet::reject()
{
    QDialog::reject();
}

// Return launches, or creates the agent while the form is open. In the form it acts only from one
// of the two text fields; elsewhere it does nothing and, above all, doesn't launch the session
// behind the form.
void LauncherSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m_state.addingAgent()) {
            if (m_agentName->hasFocus() || m_agentCommand->hasFocus())
                m_state.createAgent();
        } else if (m_state.canLaunch()) {
            m_state.launch();
        }
        // Return is consumed even when nothing happened, so QDialog's own handling, which clicks a
        // default push button, isn't reached.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void LauncherSheet::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(rect(), background());
    QDialog::paintEvent(event);
}

} // namespace kavrit
