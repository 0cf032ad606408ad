#pragma once

#include "core/orchestrator/RevozevRunState.h"
#include "core/shell/SessionModels.h"
#include "core/tools/AgentTools.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QVariantAnimation;

namespace kavrit {

class IconButton;
class RevozevComposer;
class RevozevFailureBanner;
class RevozevFlightPlan;
class RevozevService;

// The content of a project's orchestrator surface. Without a run under the surface's id it
// shows the request screen (header, failure banner, repository offer, composer, flight plan);
// with one, the run's own view, which the host's factory builds (until it has one, the
// planning pane while the run plans and a plain note otherwise). The screens cross-fade, and
// a clock ticks once a second for the run's view while the run plans, runs or merges: each
// tick calls the view's `setNow(QDateTime)` slot or invokable when it has one.
class RevozevView : public QWidget {
    Q_OBJECT
public:
    using RunSurfaceFactory = std::function<QWidget *(const QUuid &surfaceID, QWidget *parent)>;
    static constexpr int fadeMs = 250;

    RevozevView(RevozevService &service, const Project &project, const QUuid &surfaceID, QWidget *parent = nullptr);

    // What builds the run's view; a run shown now is shown again through it.
    void setRunSurfaceFactory(RunSurfaceFactory factory);
    // Opens the settings page (the header's button).
    void setOpenSettings(std::function<void()> open) { m_openSettings = std::move(open); }
    void setToolStates(const AgentToolStates &tools);

    const QUuid &surfaceID() const { return m_surfaceID; }
    const Project &project() const { return m_project; }
    // The clock handed to the run's view; it moves only in the live phases.
    const QDateTime &now() const { return m_now; }
    bool clockRunning() const { return m_clock.isActive(); }
    bool showsRun() const { return m_runWidget != nullptr; }
    QWidget *runWidget() const { return m_runWidget; }
    QWidget *requestScreen() const;
    RevozevComposer *composer() const { return m_composer; }
    RevozevFlightPlan *flightPlan() const { return m_flightPlan; }
    RevozevFailureBanner *errorStrip() const { return m_errorStrip; }
    QWidget *repositoryCard() const { return m_repoCard; }
    QAbstractButton *repositoryButton() const;
    IconButton *settingsButton() const { return m_settings; }
    QString subtitleText() const;

private:
    void refresh();
    void showRun(const std::optional<RevozevRunPhase> &phase);
    void fadeIn(QWidget *widget);
    void passNow();
    void retranslate();

    RevozevService &m_service;
    Project m_project;
    QUuid m_surfaceID;
    RunSurfaceFactory m_factory;
    std::function<void()> m_openSettings;
    std::optional<RevozevRunPhase> m_phase;
    bool m_phaseKnown = false;
    QDateTime m_now;
    QTimer m_clock;

    QStackedLayout *m_stack;
    QScrollArea *m_request;
    QLabel *m_subtitle;
    IconButton *m_settings;
    RevozevFailureBanner *m_errorStrip;
    QWidget *m_repoCard;
    QLabel *m_repoTitle;
    QLabel *m_repoBody;
    QAbstractButton *m_repoButton;
    RevozevComposer *m_composer;
    RevozevFlightPlan *m_flightPlan;
    QPointer<QWidget> m_runWidget;
    // The stand-in while no factory builds the run's view: what phase it was made for.
    bool m_placeholderPlanning = false;
    QPointer<QVariantAnimation> m_fade;
    QPointer<QWidget> m_fadeTarget;
    bool m_animate = false;
};

} // namespace kavrit
