#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace kavrit {

class SessionController;

// The find bar of a terminal session: the terminal view searches its scroll-back, highlights
// and counts; the bar drives it and shows the current match and the total.
class TerminalSearchBar : public QWidget {
    Q_OBJECT
public:
    explicit TerminalSearchBar(SessionController *session, QWidget *parent = nullptr);
    ~TerminalSearchBar() override;

    QString query() const;
    void setQuery(const QString &query);
    int matchIndex() const { return m_matchIndex; }
    int matchTotal() const { return m_matchTotal; }
    bool caseSensitive() const { return m_caseSensitive; }
    QString matchLabel() const;

    void stepForward() { step(true); }
    void stepBackward() { step(false); }
    void toggleCase();
    // Clears the highlighting, asks the host to remove the bar and gives the terminal the keys.
    void closeBar();

Q_SIGNALS:
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void runSearch();
    void step(bool forward);
    void refreshSummary();
    void showCounts();
    void clearTerminalSearch();

    QPointer<SessionController> m_session;
    QLineEdit *m_field = nullptr;
    QLabel *m_label = nullptr;
    QToolButton *m_case = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    QToolButton *m_close = nullptr;
    int m_matchIndex = 0;
    int m_matchTotal = 0;
    bool m_caseSensitive = false;
};

} // namespace kavrit
