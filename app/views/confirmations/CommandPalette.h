#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace kavrit {

class ConfirmationContext;
class SessionController;

// The quick switcher over every live session: typing filters by title, project or kind;
// Return or a click makes the session current, Escape closes. Each showing starts empty.
class CommandPalette : public QWidget {
    Q_OBJECT
public:
    explicit CommandPalette(ConfirmationContext &context, QWidget *parent = nullptr);

    // Those needing attention first, each group in start order (the list's own order),
    // kept when the query is empty or contained, ignoring case, in the title, the project
    // name or the kind's name.
    static QList<SessionController *> results(const QList<SessionController *> &sessions, const QString &query,
                                              const std::function<QString(const SessionController &)> &projectName);

    QLineEdit *field() const { return m_field; }
    QList<SessionController *> shown() const { return m_shown; }
    // Return in the field: the first result, when there is one.
    void chooseFirst();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    ConfirmationContext &m_context;
    QLineEdit *m_field;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_rows;
    QList<SessionController *> m_shown;
};

} // namespace kavrit
