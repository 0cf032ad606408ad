#include "app/views/orchestrator/board/RevozevLiveBoard.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/views/orchestrator/board/RevozevBoardHost.h"
#include "app/views/orchestrator/board/RevozevBoardText.h"
#include "app/views/orchestrator/board/RevozevTrustCard.h"
#include "app/views/orchestrator/board/RevozevWorkerQuestions.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace kavrit {

using namespace ThemePalette;

// A 20 pt round button of one symbol over its colour at 14 %.
class RevozevStripButton final : public Pressable {
public:
    explicit RevozevStripButton(QWidget *parent) : Pressable(parent)
    {
        setFixedSize(20, 20);
        setCursor(Qt::PointingHandCursor);
    }
    void set(const QString &symbol, const QColor &color)
    {
        // Every publication sets every row again; only a change may repaint.
        if (symbol == m_symbol && color == m_color)
            return;
        m_symbol = symbol;
        m_color = color;
        update();
    }
    const QString &symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(m_color, 0.14));
        p.drawEllipse(QRectF(rect()));
        platform::SymbolGlyphs::paint(p, rect(), m_symbol, m_color, 11);
    }

private:
    QString m_symbol;
    QColor m_color;
};

namespace {

// The question cards' scroll area asks for the height its cards take at its width, wrapped
// answers included (a scroll area's own hint is its content's unwrapped size, at most 24
// lines, as it first read it); the workers' panes' minimum bounds it. Where only the rooms of
// cards gone stand, held while the pointer is on them, it asks for their height.
class QuestionScroll final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override
    {
        QSize hint = QScrollArea::sizeHint();
        if (const QWidget *content = widget())
            hint.setHeight((content->hasHeightForWidth() ? content->heightForWidth(viewport()->width())
                                                         : content->sizeHint().height())
                           + 2 * frameWidth());
        return hint;
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        const int before = viewport()->width();
        QScrollArea::resizeEvent(event);
        if (viewport()->width() != before)
            updateGeometry();
    }
};

} // namespace

// Holds the run's panes at the height they have while the cards keep to their bound: where the
// board gives them less, so that every card shows whole, their top is folded away. Each CLI keeps
// the rows its dialog needs, and the panes' last rows, where the dialogs are, stay in view.
// While a CLI asks, a new height reaches the panes once it has stood for a moment: claude's
// renderer garbles its dialog when its terminal is shrunk and grown back before it drew (a double
// click on "Show the terminals whole", a layout passing through), so what comes and goes at once
// resizes nothing.
class RevozevPanesHolder final : public QWidget {
public:
    RevozevPanesHolder(QWidget *panes, QWidget *parent) : QWidget(parent), m_panes(panes)
    {
        setObjectName(QStringLiteral("livePanesHolder"));
        panes->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        m_settle.setSingleShot(true);
        m_settle.setInterval(settleMs);
        connect(&m_settle, &QTimer::timeout, this, [this] { place(true); });
    }
    // Whether a CLI asks in the panes: their new heights wait.
    void setAsking(bool asking) { m_asking = asking; }
    // The panes' own height; the holder's when it has more.
    void setNatural(int height)
    {
        if (height == m_natural)
            return;
        m_natural = height;
        place(false);
    }
    bool folds() const { return height() < m_natural; }
    QSize sizeHint() const override { return m_panes->sizeHint(); }
    QSize minimumSizeHint() const override { return {0, 0}; }
    static constexpr int settleMs = 250;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place(false);
    }

private:
    void place(bool now)
    {
        const int tall = std::max(height(), m_natural);
        // Only the height waits, and only once the panes stand on screen: a new width is the
        // window's, and the first placing is no change under a CLI.
        if (!now && m_asking && m_placed && isVisible() && m_panes->width() == width() && m_panes->height() != tall) {
            m_panes->move(0, height() - m_panes->height());
            m_settle.start();
            return;
        }
        m_settle.stop();
        m_placed = m_placed || isVisible();
        m_panes->setGeometry(0, height() - tall, width(), tall);
    }

    QWidget *m_panes;
    int m_natural = 0;
    bool m_asking = false;
    bool m_placed = false;
    QTimer m_settle;
};

namespace {

QWidget *banner(const QString &symbol, const QString &key, const QColor &tint, double fill, double stroke, QWidget *parent)
{
    auto *card = new RevozevCard(parent, 8);
    card->setFill(withOpacity(tint, fill));
    card->setStroke(withOpacity(tint, stroke));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    row->addWidget(new RevozevSymbol(symbol, 11, tint, card));
    QLabel *text = RevozevKit::label(L10n::shared().text(key), 12.5, QFont::Normal, textPrimary(), card);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    return card;
}

} // namespace

RevozevStripRow::RevozevStripRow(const RevozevBoardContext &context, QWidget *parent)
    : RevozevCard(parent, 6), m_context(context)
{
    setFill(white(0.05));
    setStroke(Qt::transparent, 0);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(6);
    m_glyph = new RevozevPhaseGlyph(RevozevBlockPhase{}, this, 0.8);
    row->addWidget(m_glyph);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_title = RevozevKit::label(QString(), 11, QFont::Normal, textPrimary(), this);
    texts->addWidget(m_title);
    m_second = RevozevKit::label(QString(), 9.5, QFont::DemiBold, textSecondary(), this);
    texts->addWidget(m_second);
    row->addLayout(texts, 1);
    m_button = new RevozevStripButton(this);
    m_button->setObjectName(QStringLiteral("stripButton"));
    row->addWidget(m_button);
    connect(m_button, &Pressable::clicked, this, &RevozevStripRow::act);
}

void RevozevStripRow::set(const RevozevBlock &block, const RevozevBlockState *state, RevozevRunPhase run,
                          bool waitingForUser, const QString &question, const QString &leftTask)
{
    m_block = block;
    m_phase = state ? std::optional(state->phase) : std::nullopt;
    m_retryable = state && RevozevBoard::retryable(state->phase, run);
    const QString title = fontMetrics().elidedText(block.title, Qt::ElideRight, 180);
    RevozevKit::setText(m_title, title);
    m_glyph->setVisible(state != nullptr);
    if (state)
        m_glyph->setPhase(state->phase);
    QString second;
    QColor colour = textSecondary();
    if (!leftTask.isEmpty()) {
        // Nothing to answer: the worker is elsewhere until the user takes it back in its terminal.
        second = L10n::format(L("revozev.block.leftTask"), {leftTask});
        colour = amber();
    } else if (!question.isEmpty() || waitingForUser) {
        // Its question on a card, or still to be read whole (a pane resized under the CLI's
        // dialog): it waits for the user either way, never works.
        second = question.isEmpty() ? L("remote.page.needsYou") : L10n::format(L("revozev.block.asks"), {question});
        colour = amber();
    } else if (state && state->waitsForUser()) {
        // Its choices are in its tab, which the row opens.
        second = L("revozev.block.waitsForYou");
        colour = amber();
    } else if (state && state->assignment && m_context.service) {
        second = m_context.service->label(*state->assignment);
    }
    // Cut to the row with an ellipsis, not at its edge; whole in the row's tooltip.
    m_secondText = second;
    RevozevKit::setText(m_second, m_second->fontMetrics().elidedText(second, Qt::ElideRight, 160));
    RevozevKit::setColor(m_second, colour);
    m_second->setVisible(!second.isEmpty());
    setToolTip(second.isEmpty() ? block.title : block.title + u'\n' + second);
    if (state && state->phase.isInFlight()) {
        m_button->set(QStringLiteral("stop.fill"), red());
        m_button->setToolTip(L("revozev.card.stop"));
        m_button->show();
    } else if (m_retryable) {
        m_button->set(QStringLiteral("arrow.clockwise"), accent());
        m_button->setToolTip(L("revozev.card.retry"));
        m_button->show();
    } else {
        m_button->hide();
    }
}

QString RevozevStripRow::secondLine() const { return m_second->isVisibleTo(this) ? m_secondText : QString(); }
QString RevozevStripRow::buttonSymbol() const { return m_button->isVisibleTo(this) ? m_button->symbol() : QString(); }

void RevozevStripRow::act()
{
    if (!m_context.service || !m_phase)
        return;
    if (m_phase->isInFlight())
        m_context.service->stop(m_block.id, m_context.surfaceID);
    else if (m_retryable)
        m_context.service->retry(m_block.id, m_context.surfaceID, m_context.project);
}

void RevozevStripRow::mouseReleaseEvent(QMouseEvent *event)
{
    RevozevCard::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT openRequested(m_block.id, m_block.title);
}

RevozevWaveStrip::RevozevWaveStrip(const RevozevBoardContext &context, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("waveStrip"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    RevozevKit::clearScrollArea(m_scroll);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    m_row = new QHBoxLayout(content);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(12);
    m_row->addStretch(1);
    m_scroll->setWidget(content);
    outer->addWidget(m_scroll);
    if (context.host)
        connect(context.host, &RevozevBoardHost::sessionsChanged, this, [this] { setRun(m_run); });
}

bool RevozevWaveStrip::waitingForUser(const QString &blockID) const
{
    if (!m_context.service || !m_context.host)
        return false;
    const auto session = m_context.service->workerSession(blockID, m_context.surfaceID);
    const auto status = session ? m_context.host->sessionStatus(*session) : std::nullopt;
    return status && status->value == SessionStatus::Case::waiting;
}

QHash<QString, QString> RevozevWaveStrip::questions() const
{
    QHash<QString, QString> asked;
    if (!m_context.service)
        return asked;
    // Read once for the whole strip: each worker's screen is read to find what it asks.
    for (const RevozevService::WorkerQuestion &asking : m_context.service->workerQuestions(m_context.surfaceID))
        if (!asked.contains(asking.blockID))
            asked.insert(asking.blockID, asking.question.text());
    return asked;
}

QString RevozevWaveStrip::leftTask(const QString &blockID) const
{
    if (!m_context.service || !m_context.host)
        return {};
    const auto session = m_context.service->workerSession(blockID, m_context.surfaceID);
    return session ? m_context.host->leftTask(*session).value_or(QString()) : QString();
}

void RevozevWaveStrip::setRun(const RevozevRunState &run)
{
    m_run = run;
    const QList<QList<RevozevBlock>> waves = RevozevBoard::boardWaves(run);
    while (m_columns.size() > waves.size()) {
        Column column = m_columns.takeLast();
        delete column.frame;
    }
    while (m_columns.size() < waves.size()) {
        Column column;
        column.frame = new RevozevCard(m_scroll->widget(), 8);
        column.frame->setFixedWidth(230);
        auto *layout = new QVBoxLayout(column.frame);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(6);
        auto *header = new QHBoxLayout;
        header->setSpacing(6);
        column.step = RevozevKit::label(QString(), 9.5, QFont::DemiBold, textSecondary(), column.frame);
        column.step->setFont(RevozevKit::captionFont(9.5, 0.6));
        header->addWidget(column.step);
        header->addStretch(1);
        column.status = RevozevKit::label(QString(), 9.5, QFont::DemiBold, textSecondary(), column.frame);
        column.status->setFont(RevozevKit::captionFont(9.5, 0.6));
        header->addWidget(column.status);
        layout->addLayout(header);
        column.rows = new QVBoxLayout;
        column.rows->setSpacing(6);
        layout->addLayout(column.rows);
        layout->addStretch(1);
        m_row->insertWidget(int(m_columns.size()), column.frame, 0, Qt::AlignTop);
        m_columns.append(column);
    }
    const QHash<QString, QString> asked = questions();
    int tallest = 0;
    for (qsizetype i = 0; i < waves.size(); ++i) {
        Column &column = m_columns[i];
        const RevozevWaveStatus status = run.status(waves[i]);
        RevozevKit::setText(column.step, L10n::format(L("revozev.step"), {i + 1}).toUpper());
        RevozevKit::setText(column.status, RevozevBoard::stripStatusText(status).toUpper());
        RevozevKit::setColor(column.status, RevozevBoard::stripStatusColor(status));
        column.frame->setFill(status.isRunning() ? withOpacity(accent(), 0.05) : white(0.055));
        column.frame->setStroke(status.isRunning() ? withOpacity(accent(), 0.35) : white(0.07));
        QSet<QString> kept;
        int index = 0;
        for (const RevozevBlock &block : waves[i]) {
            if (kept.contains(block.id))
                continue;
            kept.insert(block.id);
            RevozevStripRow *row = column.byID.value(block.id);
            if (!row) {
                row = new RevozevStripRow(m_context, column.frame);
                connect(row, &RevozevStripRow::openRequested, this, [this](const QString &id, const QString &title) {
                    if (m_context.host)
                        m_context.host->openRevozevTask(id, title, m_context.surfaceID, m_context.project);
                });
                column.byID.insert(block.id, row);
            }
            if (column.rows->indexOf(row) != index) {
                column.rows->removeWidget(row);
                column.rows->insertWidget(index, row);
            }
            row->set(block, run.block(block.id), run.phase, waitingForUser(block.id), asked.value(block.id),
                     leftTask(block.id));
            ++index;
        }
        for (auto it = column.byID.begin(); it != column.byID.end();) {
            if (kept.contains(it.key())) {
                ++it;
                continue;
            }
            delete it.value();
            it = column.byID.erase(it);
        }
        tallest = std::max(tallest, column.frame->sizeHint().height());
    }
    m_scroll->setFixedHeight(std::clamp(tallest + 14, 40, 260));
}

QString RevozevWaveStrip::statusText(int column) const { return m_columns.value(column).status->text(); }
QColor RevozevWaveStrip::statusColor(int column) const
{
    return m_columns.value(column).status->palette().color(QPalette::WindowText);
}

RevozevStripRow *RevozevWaveStrip::row(const QString &blockID) const
{
    for (const Column &column : m_columns)
        if (RevozevStripRow *row = column.byID.value(blockID))
            return row;
    return nullptr;
}

RevozevLiveBoard::RevozevLiveBoard(const RevozevBoardContext &context, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("liveBoard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_strip = new RevozevWaveStrip(context, this);
    auto *stripBox = new QVBoxLayout;
    stripBox->setContentsMargins(24, 16, 24, 0);
    stripBox->addWidget(m_strip);
    column->addLayout(stripBox);
    column->addSpacing(16);
    column->addWidget(RevozevKit::hairline(Qt::Horizontal, this));
    // Each notice with its margin in a holder of its own, so a hidden one takes no room.
    const auto notice = [&](QWidget *widget) {
        auto *holder = new QWidget(this);
        auto *box = new QVBoxLayout(holder);
        box->setContentsMargins(24, 16, 24, 0);
        box->addWidget(widget);
        column->addWidget(holder);
        holder->hide();
        return holder;
    };
    // The run's own trust question after "Not now", for a yes while it runs.
    m_trust = new RevozevTrustCard(context, this);
    m_trustHolder = notice(m_trust);
    // The cards scroll once they would take the workers' panes' room: a CLI's dialog needs its
    // rows, and one squeezed to a few shows too little of itself to be read or answered.
    m_questionScroll = new QuestionScroll(this);
    m_questionScroll->setObjectName(QStringLiteral("liveQuestions"));
    m_questionScroll->setFrameShape(QFrame::NoFrame);
    m_questionScroll->setWidgetResizable(true);
    m_questionScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_questionScroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_questionScroll->viewport()->setAutoFillBackground(false);
    auto *cards = new QWidget;
    cards->setAutoFillBackground(false);
    m_cardsBox = new QVBoxLayout(cards);
    m_cardsBox->setContentsMargins(24, 16, 24, 0);
    m_questions = new RevozevWorkerQuestions(context, cards);
    m_cardsBox->addWidget(m_questions);
    m_questionScroll->setWidget(cards);
    m_questionScroll->verticalScrollBar()->installEventFilter(this);
    m_questionScroll->hide();
    m_questions->installEventFilter(this);
    column->addWidget(m_questionScroll);
    m_contracts = notice(banner(QStringLiteral("signature"), QStringLiteral("revozev.live.contracts"), accent(), 0.08, 0.3, this));
    m_pause = notice(banner(QStringLiteral("pause.circle"), QStringLiteral("revozev.live.pauseArmed"), amber(), 0.1, 0.35, this));
    m_quota = notice(banner(QStringLiteral("gauge.with.needle"), QStringLiteral("revozev.live.quotaHold"), amber(), 0.1, 0.35, this));
    m_panes = context.host ? context.host->createPaneTree(context.project, context.surfaceID, this) : new QWidget(this);
    m_panes->setObjectName(QStringLiteral("livePanes"));
    auto *panes = new QVBoxLayout;
    panes->setContentsMargins(8, 8, 8, 8);
    panes->setSpacing(6);
    // While the cards take the panes' room: what became of the terminals, and the way to have them whole.
    m_fold = new QWidget(this);
    m_fold->setObjectName(QStringLiteral("liveFold"));
    auto *fold = new QHBoxLayout(m_fold);
    fold->setContentsMargins(16, 0, 16, 0);
    fold->setSpacing(8);
    m_foldText = RevozevKit::label(QString(), 11, QFont::Normal, textSecondary(), m_fold);
    m_foldText->setWordWrap(true);
    fold->addWidget(m_foldText, 1);
    m_foldButton = new RevozevTextButton(QString(), RevozevTextButton::Style::ghost, accent(), m_fold);
    m_foldButton->setObjectName(QStringLiteral("liveFoldButton"));
    connect(m_foldButton, &Pressable::clicked, this, [this] {
        m_terminalsWhole = !m_terminalsWhole;
        boundCards();
    });
    fold->addWidget(m_foldButton);
    m_fold->hide();
    panes->addWidget(m_fold);
    m_holder = new RevozevPanesHolder(m_panes, this);
    panes->addWidget(m_holder, 1);
    column->addLayout(panes, 1);
    // Asked to see a worker's terminal, the user sees it whole.
    connect(m_questions, &RevozevWorkerQuestions::terminalAsked, this, [this] {
        m_terminalsWhole = true;
        boundCards();
    });
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] { boundCards(); });
    if (context.service)
        connect(context.service, &RevozevService::stateChanged, this, [this] { setRun(m_run); });
    if (context.host)
        connect(context.host, &RevozevBoardHost::roomChanged, this, [this] {
            showRoom();
            boundLater();
        });
}

void RevozevLiveBoard::setRun(const RevozevRunState &run)
{
    m_run = run;
    m_strip->setRun(run);
    RevozevService *service = m_context.service;
    if (service && m_context.host) {
        m_asking.clear();
        for (const RevozevWorkerQuestion &q : service->workerQuestions(m_context.surfaceID))
            if (!m_asking.contains(q.sessionID))
                m_asking << q.sessionID;
        m_context.host->giveRoom(m_panes, m_asking);
    }
    showRoom();
    const auto trust = service ? service->trustQuestion(m_context.surfaceID) : std::nullopt;
    if (trust)
        m_trust->setQuestion(*trust);
    m_trustHolder->setVisible(trust.has_value());
    m_questions->setRun(run);
    m_contracts->setVisible(service && service->writingContracts(m_context.surfaceID));
    m_pause->setVisible(run.pauseAfterFlight);
    m_quota->setVisible(service && service->quotaHeld(m_context.surfaceID));
    boundCards();
}

void RevozevLiveBoard::showRoom()
{
    QList<QUuid> withRoom;
    if (m_context.host)
        for (const QUuid &id : std::as_const(m_asking))
            if (m_context.host->hasRoom(m_panes, id))
                withRoom << id;
    m_questions->setRoom(withRoom);
}

bool RevozevLiveBoard::eventFilter(QObject *watched, QEvent *event)
{
    // The cards keep their width as the scroll's bar comes and goes: it takes its room from the
    // margin beside them, so cards that come under the others and bring it narrow none of those
    // shown, nor rewrap their words under the pointer. Set as the bar shows, before the scroll
    // lays its content out at the new width.
    if (watched == m_questionScroll->verticalScrollBar() && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        const int bar = event->type() == QEvent::Show ? m_questionScroll->verticalScrollBar()->sizeHint().width() : 0;
        m_cardsBox->setContentsMargins(24, 16, std::max(0, 24 - bar), 0);
    }
    // The cards' area shows while they do, at the height they take.
    if (watched == m_questions && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent
                                   || event->type() == QEvent::LayoutRequest)) {
        m_questionScroll->setVisible(!m_questions->isHidden());
        m_questionScroll->updateGeometry();
        boundLater();
    }
    return QWidget::eventFilter(watched, event);
}

void RevozevLiveBoard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    boundCards();
}

void RevozevLiveBoard::boundLater()
{
    if (m_bounding)
        return;
    m_bounding = true;
    QTimer::singleShot(0, this, [this] {
        m_bounding = false;
        boundCards();
    });
}

void RevozevLiveBoard::boundCards()
{
    // The panes keep three fifths of the board: the strip and the notices take their rows of
    // the rest first, the cards what is left, at least a few lines; a CLI in a pane of fewer rows
    // cuts its own dialog. A minimum on the panes instead would hold the window at the height it
    // once had. Cards that need more than that take it, every card whole, and the panes' top
    // folds away under them (their CLIs keep their rows); unless the user asked for the terminals
    // whole, when the cards scroll in their bound.
    int taken = m_strip->sizeHint().height() + 16 + 16 + 1;  // strip margin, spacing, rule
    for (const QWidget *notice : {m_trustHolder, m_contracts, m_pause, m_quota})
        if (!notice->isHidden())
            taken += notice->sizeHint().height();
    const int bound = std::max(fontMetrics().height() * 5, height() * 2 / 5 - taken - 16);
    const int rest = height() - taken - 16;  // the cards and the panes, inside the panes' margins
    const bool asking = !m_questions->isHidden();
    const int need = asking ? m_questionScroll->sizeHint().height() : 0;
    if (!asking)
        m_terminalsWhole = false;
    const bool more = need > bound;
    // A worker shown alone while it asks keeps every row of the board: the cards fold the panes'
    // top away rather than shorten them. Its CLI draws its dialog whole in all the rows there are
    // (claude lists its themes only with the rows for all of them), and its terminal keeps one
    // size while cards come and go, with no redraw half read under a card.
    const bool alone = asking && m_context.host && m_context.host->showsAlone(m_panes);
    const bool fold = (more || alone) && !m_terminalsWhole;
    const int barHeight = m_fold->sizeHint().height() + 6;
    // Asked for whole, the bar that offers the cards back takes its room from theirs.
    const int whole = more ? std::max(fontMetrics().height() * 3, bound - barHeight) : bound;
    m_questionScroll->setMaximumHeight(fold ? std::max(bound, rest - barHeight) : whole);
    m_holder->setAsking(asking);
    m_holder->setNatural(fold && alone ? rest : rest - std::min(need, bound));
    RevozevKit::setText(m_foldText, L(fold ? "revozev.live.terminalsFolded" : "revozev.live.terminalsWhole"));
    m_foldButton->setTitle(L(fold ? "revozev.live.showTerminals" : "revozev.live.showCards"));
    m_fold->setVisible(more || alone);
    // Laid out again now, with the new bound: a request for it can be spent while the board is
    // hidden, and the panes would keep the place of cards taller than the bound now lets them be.
    if (isVisible())
        layout()->activate();
}

QStringList RevozevLiveBoard::notices() const
{
    QStringList shown;
    if (m_trustHolder->isVisibleTo(this))
        shown << QStringLiteral("trust");
    if (m_questions->isVisibleTo(this))
        shown << QStringLiteral("questions");
    if (m_contracts->isVisibleTo(this))
        shown << QStringLiteral("contracts");
    if (m_pause->isVisibleTo(this))
        shown << QStringLiteral("pause");
    if (m_quota->isVisibleTo(this))
        shown << QStringLiteral("quota");
    return shown;
}

} // namespace kavrit
