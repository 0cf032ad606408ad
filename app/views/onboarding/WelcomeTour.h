#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace kavrit {

class ToolsManager;

// The feature tour: one fixed card over the window that shows one of 24 pages at a time
// (welcome, 21 features, agent tools, notifications) with Back, progress dots and Next. Esc
// skips, Return moves on (and ends on the last page), the arrow keys move; the dots jump.
// The tour writes no setting: its owner records the end in `onFinish`.
class WelcomeTour : public QWidget {
    Q_OBJECT
public:
    static constexpr int stepCount = 24;
    static constexpr int cardWidth = 760;
    static constexpr int cardHeight = 560;
    static constexpr int slide = 44;

    // What the notification page knows of the permission.
    // `unavailable`: Allow found no notification service to ask.
    enum class NotificationStatus { unknown, notDetermined, unavailable, granted };

    // `tools` may be null: the tools page then lists no rows.
    WelcomeTour(ToolsManager *tools, std::function<void()> onFinish, QWidget *parent = nullptr);
    ~WelcomeTour() override;

    // Whether notifications can reach the user; read on showing and on each activation of the
    // application. Without it the permission stays unknown.
    void setNotificationProbe(std::function<bool()> probe);

    int step() const { return m_step; }
    bool forward() const { return m_forward; }
    NotificationStatus notificationStatus() const { return m_notifStatus; }

    // Moves to `target` when it is a step other than the current one; anything else is ignored.
    void go(int target);
    // Next or Start: ends the tour on the last step.
    void next();
    // Skip: ends the tour, except on the last step, which has no Skip.
    void skip();
    void refreshNotificationStatus();
    // Allow: looks for a notification service again, and says so when there is none.
    void askForNotifications();

    QWidget *page() const { return m_page; }
    QPushButton *backButton() const { return m_back; }
    QPushButton *skipButton() const { return m_skip; }
    QPushButton *nextButton() const { return m_next; }
    QWidget *dots() const { return m_dots; }
    // The centre of the dot of a step, in the dots' coordinates.
    QPoint dotCentre(int index) const;
    bool isAnimating() const;

    QSize sizeHint() const override { return {cardWidth, cardHeight}; }

    // The page of a step: null outside 0 to 23.
    QWidget *stepContent(int step);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showStep(bool animate);
    void retranslate();
    void finish();
    QWidget *welcomePage();
    QWidget *toolsPage();
    QWidget *permissionPage();
    QWidget *layoutIllustration();
    QWidget *flowIllustration();

    ToolsManager *m_tools;
    std::function<void()> m_onFinish;
    std::function<bool()> m_probe;
    int m_step = 0;
    bool m_forward = true;
    bool m_finished = false;
    NotificationStatus m_notifStatus = NotificationStatus::unknown;

    QLabel *m_mark;
    QPushButton *m_skip;
    QWidget *m_area;
    QPointer<QWidget> m_page;
    QPushButton *m_back;
    QWidget *m_dots;
    QPushButton *m_next;
    QVariantAnimation *m_transition;
    QPixmap m_leaving;
    QPixmap m_entering;
    bool m_transitionForward = true;
    // Set from a move until the new page is drawn and its slide begins.
    bool m_slidePending = false;
    int m_generation = 0;
};

} // namespace kavrit
