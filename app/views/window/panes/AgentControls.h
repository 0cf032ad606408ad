#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>

#include <vector>

namespace kavrit {

class SessionController;

// A footer label that opens a menu of choices on a click, unless disabled. The click never
// reaches the bar beneath.
class FooterMenuButton : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QString title;
        QString value;
        bool checked = false;

        bool operator==(const Row &) const = default;
    };

    explicit FooterMenuButton(QWidget *parent = nullptr);
    virtual std::vector<Row> rows() const = 0;
    // What choosing a row does.
    virtual void choose(const QString &value) = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// The reasoning effort as rising bars and the level's word; its menu sends the chosen level
// to the session.
class EffortControl : public FooterMenuButton {
    Q_OBJECT
public:
    explicit EffortControl(SessionController &session, QWidget *parent = nullptr);
    // Where `current` sits among the offered levels; the middle bar when it is not offered.
    static int levelIndex(const QString &current, const QStringList &levels);
    static double barHeight(int index) { return 4 + 1.6 * index; }

    void refresh();
    const QString &current() const { return m_current; }
    const QStringList &levels() const { return m_levels; }
    std::vector<Row> rows() const override;
    void choose(const QString &value) override;
    // The fill of bar `index` once the animation has settled.
    QColor barColor(int index) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<SessionController> m_session;
    QString m_current;
    QStringList m_levels;
    int m_index = -1;
    QVariantAnimation m_shown;   // the drawn level index
};

// The permission mode as a symbol and a word in the mode's colour; its menu cycles the
// session to another mode.
class PermissionControl : public FooterMenuButton {
    Q_OBJECT
public:
    struct Presentation {
        QString label;
        QString symbol;

        bool operator==(const Presentation &) const = default;
    };

    explicit PermissionControl(SessionController &session, QWidget *parent = nullptr);
    static Presentation presentation(const QString &mode);
    static QColor tint(const QString &mode);
    // The modes the menu offers, in order.
    static QStringList offeredModes(bool bypassInCycle);

    void refresh();
    const QString &current() const { return m_current; }
    std::vector<Row> rows() const override;
    void choose(const QString &value) override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<SessionController> m_session;
    QString m_current;
    QVariantAnimation m_colour;
};

// How full the agent's context is: a short bar and the percentage, the token counts in the
// tooltip. Clicks pass through to the bar beneath.
class FooterContextGauge : public QWidget {
    Q_OBJECT
public:
    explicit FooterContextGauge(QWidget *parent = nullptr);
    static QString tokenText(qint64 tokens);
    static QColor color(double fraction);
    static QString percentText(double fraction);
    static QString help(qint64 used, qint64 usableLimit, qint64 windowLimit);

    void setUsage(qint64 used, qint64 usableLimit, qint64 windowLimit, double fraction);
    double fraction() const { return m_fraction; }
    QString percent() const { return percentText(m_fraction); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_fraction = 0;
    QVariantAnimation m_fill;
};

} // namespace kavrit
