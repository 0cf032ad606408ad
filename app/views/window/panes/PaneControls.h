#pragma once

#include "app/views/kit/Pressable.h"
#include "core/workspace/PaneAxis.h"

#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class QLabel;

namespace kavrit {

class AppStore;
class IconButton;
class SessionController;
struct SessionStatus;

// One choice of a pane popover: a symbol in its tint, a title, a subtitle and an optional key
// hint at the trailing end. The whole row is the button.
class PopoverActionRow : public Pressable {
    Q_OBJECT
public:
    PopoverActionRow(const QString &symbol, const QColor &tint, const QString &title, const QString &subtitle,
                     const QString &shortcutHint, QWidget *parent = nullptr);
    const QString &title() const { return m_title; }
    const QString &shortcutHint() const { return m_hint; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QString m_symbol;
    QColor m_tint;
    QString m_title;
    QString m_subtitle;
    QString m_hint;
};

// Asks whether to end the session of a pane: the session, a warning that follows its status,
// and the rows to keep it running or end it.
class KillSessionPopover : public QFrame {
    Q_OBJECT
public:
    explicit KillSessionPopover(SessionController &session, QWidget *parent = nullptr);
    // "It is still working..." while the session works, else that its context will be lost.
    static QString warning(const SessionStatus &status);
    void popUp(QWidget *anchor);
    QString warningText() const;
    PopoverActionRow *cancelRow() const { return m_cancel; }
    PopoverActionRow *killRow() const { return m_kill; }

Q_SIGNALS:
    void killChosen();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_warning;
    PopoverActionRow *m_cancel;
    PopoverActionRow *m_kill;
};

// The question of a pane's close button while its session runs: hide the pane and keep the
// session in the background, or close the session with its pane.
class ClosePanePopover : public QFrame {
    Q_OBJECT
public:
    explicit ClosePanePopover(SessionController &session, QWidget *parent = nullptr);
    // Shown under the anchor, kept on its screen.
    void popUp(QWidget *anchor);
    PopoverActionRow *hideRow() const { return m_hide; }
    PopoverActionRow *killRow() const { return m_kill; }

Q_SIGNALS:
    void hideChosen();
    void killChosen();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PopoverActionRow *m_hide;
    PopoverActionRow *m_kill;
};

// Split right, split below and close for one pane. Closing a pane whose session still runs
// asks first (hide, or close the session) unless Alt or Ctrl is held, which hides at once.
class PaneControls : public QWidget {
    Q_OBJECT
public:
    PaneControls(AppStore &store, const QUuid &projectID, const QUuid &leafID, SessionController *session,
                 QWidget *parent = nullptr);
    ~PaneControls() override;
    void refresh();
    void retranslate();
    bool closeShown() const;
    // What a click on close does with the modifiers held at that moment.
    void closeTapped(Qt::KeyboardModifiers modifiers);
    void split(PaneAxis axis);
    // The open close question, if any.
    ClosePanePopover *closeQuestion() const { return m_question; }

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
    QPointer<ClosePanePopover> m_question;
};

} // namespace kavrit
