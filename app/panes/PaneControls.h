#pragma once

#include "core/workspace/PaneAxis.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <QMenu>

namespace kavrit {

class AppStore;
class IconButton;
class SessionController;

// Split right, split below and close for one pane. Closing a pane whose session still runs
// asks first (hide, or close the session) unless Alt or Ctrl is held, which hides at once.
class PaneControls : public QWidget {
    Q_OBJECT
public:
    PaneControls(AppStore &store, const QUuid &projectID, const QUuid &leafID, SessionController *session,
                 QWidget *parent = nullptr);
    void refresh();
    void retranslate();
    bool closeShown() const;
    // What a click on close does with the modifiers held at that moment.
    void closeTapped(Qt::KeyboardModifiers modifiers);
    void split(PaneAxis axis);
    QMenu *closeQuestion() const { return m_question; }

private:
    void hide_();
    void kill();

    AppStore &m_store;
    QUuid m_projectID;
    QUuid m_leafID;
    QPointer<SessionController> m_session;
    IconButton *m_splitRight;
    IconButton *m_splitBelow;
    IconButton *m_close;
    QPointer<QMenu> m_question;
};

} // namespace kavrit
