/*
 * Shows one block of one run in a tab, or a notice when either can't be found. The payload is
 * parsed once into a run id and a block id; refresh() looks both up again on each runsChanged and
 * settles which page is in front, whether the pane must be rebuilt and whether the clock runs. A
 * clock tick only hands the pane a new time and looks up no state.
 */
#include "app/views/orchestrator/board/RevozevTaskSurfaceView.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/views/orchestrator/board/RevozevBoardHost.h"
#include "app/views/orchestrator/board/RevozevBoardKit.h"
#include "app/views/orchestrator/board/RevozevBoardText.h"
#include "app/views/orchestrator/board/RevozevDetailPane.h"

#include <QHBoxLayout>
#include <QStackedLayout>

namespace kavrit {

using namespace ThemePalette;

RevozevTaskSurfaceView::RevozevTaskSurfaceView(RevozevService *service, RevozevBoardHost *host, const Project &project,
                                               const QUuid &tabID, const QString &payload, QWidget *parent)
    : QWidget(parent), m_service(service), m_host(host), m_project(project), m_tabID(tabID),
      m_now(QDateTime::currentDateTimeUtc())
{
    setObjectName(QStringLiteral("revozevTaskSurface"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, panel());
    setPalette(palette);
    const RevozevBoard::TaskPayload parsed = RevozevBoard::parseTaskPayload(payload);
    m_runID = parsed.runID;
    m_blockID = parsed.blockID;

    m_stack = new QStackedLayout(this);
    m_gone = new QWidget(this);
    auto *goneRow = new QHBoxLayout(m_gone);
    goneRow->addStretch(1);
    goneRow->addWidget(new RevozevSymbol(QStringLiteral("square.text.square"), 12.5, withOpacity(textSecondary(), 0.7), m_gone));
    goneRow->addWidget(RevozevKit::label(L("revozev.task.gone"), 12.5, QFont::Normal, textSecondary(), m_gone));
    goneRow->addStretch(1);
    m_stack->addWidget(m_gone);
    m_paneHost = new QWidget(this);
    auto *paneRow = new QHBoxLayout(m_paneHost);
    paneRow->setContentsMargins(0, 0, 0, 0);
    paneRow->addStretch(1);
    paneRow->addStretch(1);
    m_stack->addWidget(m_paneHost);

    m_clock.setInterval(1000);
    connect(&m_clock, &QTimer::timeout, this, [this] {
        m_now = QDateTime::currentDateTimeUtc();
        if (m_pane)
            m_pane->setNow(m_now);
    });
    // Without a service nothing is connected, and the refresh() below finds no run and leaves the
    // notice in front.
    if (service)
        connect(service, &RevozevService::runsChanged, this, &RevozevTaskSurfaceView::refresh);
    refresh();
}

void RevozevTaskSurfaceView::refresh()
{
    const auto run = m_runID && m_service ? m_service->run(*m_runID) : std::nullopt;
    const RevozevBlockState *state = run && !m_blockID.isEmpty() ? run->block(m_blockID) : nullptr;
    // A missing run id, service, run or block id all end here as a null state. The pane goes too,
    // so a block that turns up again gets a new one.
    if (!state) {
        m_clock.stop();
        if (m_pane) {
            m_pane->deleteLater();
            m_pane = nullptr;
        }
        m_stack->setCurrentWidget(m_gone);
        return;
    }
    const bool editable = run->phase == RevozevRunPhase::planGate;
    // Editability is handed to the pane when it is built, so a run entering or leaving planGate
    // needs a new pane.
    if (m_pane && m_pane->isEditable() != editable) {
        m_pane->deleteLater();
        m_pane = nullptr;
    }
    if (!m_pane) {
        RevozevBoardContext context{m_service, m_host, *m_runID, m_project};
        m_pane = new RevozevDetailPane(context, *state, *run, editable, m_paneHost);
        m_pane->setMaximumWidth(760);
        // Index 1 lies between the two stretches. With factor 100 against 1 and 1 the pane takes
        // nearly all the width up to its 760 cap: in a host 1000 wide, about 120 stays free on
        // each side.
        static_cast<QHBoxLayout *>(m_paneHost->layout())->insertWidget(1, m_pane, 100);
        connect(m_pane, &RevozevDetailPane::closeRequested, this, [this] {
            // This tab, by its id: the project's active tab may be another one by now.
            if (m_host)
                m_host->closeSurface(m_project, m_tabID);
        });
    }
    m_pane->setState(*state, *run, m_now);
    m_stack->setCurrentWidget(m_paneHost);
    const bool active = RevozevBoard::isLive(state->phase, run->phase);
    // Starting a running QTimer begins its interval again, so without the isActive() check changes
    // arriving faster than once a second would hold back every tick.
    if (active && !m_clock.isActive()) {
        m_now = QDateTime::currentDateTimeUtc();
        m_clock.start();
    } else if (!active) {
        m_clock.stop();
    }
}

bool RevozevTaskSurfaceView::showsGoneNotice() const
{
    // Asks the stack rather than the widget's visibility, so the answer holds before the tab is on
    // screen.
    return m_stack->currentWidget() == m_gone;
}

} // namespace kavrit
