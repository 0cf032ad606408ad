#pragma once

#include "core/shell/SessionModels.h"
#include "core/tools/AgentTools.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <QLabel>
class QPlainTextEdit;
class QShortcut;

namespace kavrit {

class FrameTicker;
class RevozevService;
class ShimmerText;

namespace RevozevViewKit {
class Card;
class Glyph;
} // namespace RevozevViewKit

// The request card of an orchestrator surface: the brief (the surface's draft in the
// service), the fleet of agent CLIs, the ultra switch and the call to action that starts
// planning. It keeps nothing of its own but the wait between a click and the service's
// answer, during which the call to action stays off.
class RevozevComposer : public QWidget {
    Q_OBJECT
public:
    RevozevComposer(RevozevService &service, const Project &project, const QUuid &surfaceID, QWidget *parent = nullptr);

    // What the tools manager knows: which CLIs are installed.
    void setToolStates(const AgentToolStates &tools);
    void refresh();
    // Off while the surface shows its run: changes are caught up when it is back.
    void setLive(bool live);

    // Whether the call to action (and its shortcut) can start planning now.
    bool canSubmit() const;
    QPlainTextEdit *editor() const { return m_editor; }
    QWidget *callToAction() const { return m_cta; }
    QWidget *ultraSwitch() const { return m_ultra; }
    QLabel *placeholder() const { return m_placeholder; }
    QWidget *ultraNote() const { return m_ultraNote; }
    QWidget *noWorkerWarning() const { return m_noWorker; }
    QShortcut *sendShortcut() const { return m_send; }
    // The status dot of a CLI's chip in the fleet row.
    QWidget *workerDot(const QString &cliID) const { return m_dots.value(cliID); }
    void submit();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void retranslate();
    void toggleUltra();

    RevozevService &m_service;
    Project m_project;
    QUuid m_surfaceID;
    AgentToolStates m_tools;
    bool m_submitting = false;
    bool m_live = true;
    bool m_stale = false;

    QLabel *m_projectName;
    QLabel *m_checkpoints;
    QLabel *m_title;
    QLabel *m_body;
    QLabel *m_briefCaption;
    QLabel *m_hint;
    RevozevViewKit::Card *m_editorFrame;
    QPlainTextEdit *m_editor;
    QLabel *m_placeholder;
    QLabel *m_fleetCaption;
    QLabel *m_parallel;
    QHash<QString, QLabel *> m_names;
    QHash<QString, QWidget *> m_dots;
    QHash<QString, QWidget *> m_chips;
    QWidget *m_ultra;
    QWidget *m_cta;
    QLabel *m_ctaText;
    QLabel *m_ultraNote;
    QWidget *m_noWorker;
    QLabel *m_noWorkerText;
    QShortcut *m_send;
};

} // namespace kavrit
