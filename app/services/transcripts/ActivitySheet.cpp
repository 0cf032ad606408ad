/*
 * Runs a fixed-size modal dialog that lists a session's tool events and keeps them current.
 * reload() asks the loader for a read and keeps the ticket it gets back. The loader's signal then
 * reaches apply(), which accepts only tickets this sheet waits for, stores the events, rebuilds
 * the body and asks for a summary of them. The answer enters through setSummary(). The body is not
 * updated in place but built anew from the member fields, so a field must be set before
 * rebuildBody() runs.
 */
#include "app/services/transcripts/ActivitySheet.h"

#include "app/base/L10n.h"
#include "app/services/transcripts/ViewKit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kavrit {
namespace {

QLabel *label(const QString &text, double points, const QColor &color, QWidget *parent, bool bold = false)
{
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPointSizeF(points);
    f.setBold(bold);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(ViewKit::css(color)));
    return l;
}

} // namespace

ActivitySheet::ActivitySheet(TraceLoader *loader, const QString &sessionKindRaw, const QString &sessionTitle,
                             const std::optional<QString> &transcript, QWidget *parent)
    : QDialog(parent), m_loader(loader), m_provider(TraceLoader::providerForKind(sessionKindRaw)),
      m_transcript(transcript)
{
    setModal(true);
    setFixedSize(620, 520);
    setWindowTitle(L("trace.title"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, ViewKit::panelBackground());
    setPalette(p);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout();
    header->setContentsMargins(18, 14, 18, 14);
    header->setSpacing(10);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    QLabel *title = label(L("trace.title"), 15, ViewKit::textPrimary(), this, true);
    titles->addWidget(title);
    m_subtitle = label(sessionTitle, 11.5, ViewKit::textSecondary(), this);
    m_subtitle->setWordWrap(false);
    titles->addWidget(m_subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    auto *close = new QPushButton(L("common.close"), this);
    close->setObjectName(QStringLiteral("close"));
    close->setFlat(true);
    close->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; font-size: 12pt; font-weight: 500; }")
                             .arg(ViewKit::css(ViewKit::textSecondary())));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    column->addLayout(header);

    auto *divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(ViewKit::css(ViewKit::white(0.07))));
    column->addWidget(divider);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(ViewKit::scrollStyle(ViewKit::panelBackground()));
    column->addWidget(m_scroll, 1);

    // Connected before the first reload(), so that its answer finds a receiver. m_loading starts
    // out true, so this first rebuildBody() shows the progress bar.
    connect(m_loader, &TraceLoader::loaded, this, &ActivitySheet::apply);
    rebuildBody();
    reload();
}

QString ActivitySheet::activityText(const std::vector<ToolEvent> &events)
{
    QStringList lines;
    // With 30 events only the first 24 are used. With none the result is an empty string, which
    // apply() takes as a sign not to ask for a summary.
    const size_t n = std::min<size_t>(events.size(), 24);
    for (size_t i = 0; i < n; ++i) {
        const ToolEvent &e = events[i];
        // An event without a target still gets the space after its name, so its line ends in a
        // blank.
        lines.append(ToolCategories::toRaw(e.category) + QStringLiteral(": ") + e.name + u' ' + e.target.value_or(QString()));
    }
    return lines.join(u'\n');
}

void ActivitySheet::setTranscript(const std::optional<QString> &transcript)
{
    // Only stored: the events shown stay until the next reload() reads the new path.
    m_transcript = transcript;
}

void ActivitySheet::setSessionTitle(const QString &title)
{
    m_subtitle->setText(title);
}

void ActivitySheet::sessionStatusChanged(const QString &status)
{
    if (status == QLatin1String("waiting") || status == QLatin1String("idle") || status == QLatin1String("done"))
        reload();
}

void ActivitySheet::setSummary(const QString &text)
{
    // An empty answer leaves the earlier summary on screen.
    if (text.isEmpty())
        return;
    m_aiSummary = text;
    rebuildBody();
}

void ActivitySheet::setAwaiting(const QSet<QString> &awaiting, bool live)
{
    // Every rebuild replaces the panel widget, so a call that changes nothing must not cause one.
    if (awaiting == m_awaiting && live == m_live)
        return;
    m_awaiting = awaiting;
    m_live = live;
    // While loading, the body holds just the progress bar, which does not depend on these values;
    // apply() uses them once the events are in.
    if (!m_loading)
        rebuildBody();
}

void ActivitySheet::reload()
{
    // The ticket is stored after load() returns, so this relies on the answer coming later and not
    // from inside the call. Several reads may be pending at once.
    m_pending.insert(m_loader->load(m_transcript, m_provider));
}

void ActivitySheet::apply(quint64 ticket, const std::vector<ToolEvent> &events)
{
    // remove() is true once per ticket, so an answer to another user of the loader, or a repeated
    // one, ends here.
    if (!m_pending.remove(ticket))
        return;
    m_events = events;
    m_loading = false;
    rebuildBody();
    const QString activity = activityText(m_events);
    if (!activity.isEmpty())
        Q_EMIT summaryRequested(activity, QString::fromLatin1(summaryInstruction));
    Q_EMIT eventsShown();
}

void ActivitySheet::rebuildBody()
{
    auto *body = new QWidget();
    auto *layout = new QVBoxLayout(body);
    layout->setSpacing(0);
    // The old panel goes away with the old body, so panel() answers null while the progress bar is
    // shown.
    m_panel = nullptr;
    if (m_loading) {
        layout->setContentsMargins(40, 40, 40, 40);
        auto *progress = new QProgressBar(body);
        progress->setObjectName(QStringLiteral("progress"));
        // An empty range makes the bar show a busy animation instead of a percentage.
        progress->setRange(0, 0);
        progress->setMaximumWidth(120);
        progress->setTextVisible(false);
        layout->addWidget(progress, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    } else {
        layout->setContentsMargins(0, 0, 0, 0);
        if (!m_aiSummary.isEmpty()) {
            QLabel *summary = label(m_aiSummary, 12, ViewKit::textSecondary(), body);
            summary->setObjectName(QStringLiteral("aiSummary"));
            summary->setWordWrap(true);
            summary->setContentsMargins(18, 14, 18, 0);
            layout->addWidget(summary);
        }
        auto *panelBox = new QWidget(body);
        auto *panelLayout = new QVBoxLayout(panelBox);
        panelLayout->setContentsMargins(18, 18, 18, 18);
        m_panel = new TracePanelView(TracePanel(m_events, std::nullopt, m_awaiting, m_live), panelBox);
        panelLayout->addWidget(m_panel);
        layout->addWidget(panelBox, 1);
    }
    // The scroll area takes ownership of the parentless body and deletes the one it held before,
    // with all its children.
    m_scroll->setWidget(body);
}

} // namespace kavrit
