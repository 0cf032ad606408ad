#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace kavrit {

// One option of a choice popover.
struct ChoiceOption {
    QString id;
    std::optional<QString> symbol;
    QString title;
    std::optional<QString> subtitle;
    bool selected = false;
    std::function<void()> action;
};

// A list of options; with a search placeholder also a search field that filters the rows by
// title and moves a keyboard highlight (arrows, Return, Escape). Choosing runs the option's
// action, then closes.
class ChoicePopover : public QFrame {
    Q_OBJECT
public:
    ChoicePopover(std::vector<ChoiceOption> options, std::optional<QString> searchPlaceholder, double width,
                  QWidget *parent = nullptr);

    const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    int highlighted() const { return m_highlighted; }
    // Indices into the options of what is shown.
    std::vector<int> filtered() const;
    QLineEdit *searchField() const { return m_search; }
    // Runs the shown option at that index and closes.
    void choose(int filteredIndex);
    // Arrow keys and Return as the search field handles them.
    void moveHighlight(int delta);
    void submit();

Q_SIGNALS:
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void rebuildRows();

    std::vector<ChoiceOption> m_options;
    QString m_query;
    int m_highlighted = 0;
    QLineEdit *m_search = nullptr;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
};

// A compact button showing the caller's label that opens a choice popover.
class ChoiceChip : public QAbstractButton {
    Q_OBJECT
public:
    ChoiceChip(QString help, bool compact, QWidget *parent = nullptr);

    void setOptions(std::vector<ChoiceOption> options, std::optional<QString> searchPlaceholder = std::nullopt,
                    double popoverWidth = 268);
    // What the chip shows: a symbol and, unless compact, a text.
    void setLabel(const QString &symbol, const QString &text);
    // The colour of the label; invalid for the primary text colour.
    void setTint(const QColor &tint);
    const QColor &tint() const { return m_tint; }
    const QString &labelText() const { return m_text; }
    const std::vector<ChoiceOption> &options() const { return m_options; }
    bool showing() const { return m_popover != nullptr; }
    ChoicePopover *popover() const { return m_popover; }
    void present();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_compact;
    bool m_hovering = false;
    QString m_symbol;
    QString m_text;
    QColor m_tint;
    std::vector<ChoiceOption> m_options;
    std::optional<QString> m_searchPlaceholder;
    double m_popoverWidth = 268;
    QPointer<ChoicePopover> m_popover;
};

} // namespace kavrit
