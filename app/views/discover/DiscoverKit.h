#pragma once

#include "app/views/kit/Pressable.h"
#include "core/shell/SessionModels.h"

#include <QColor>
#include <QDateTime>
#include <QLayout>
#include <QList>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>
#include <utility>

class QLabel;

namespace kavrit {

class HoverFade;

namespace DiscoverText {
// "999", "1.2k", "12k", "2.5M".
QString compactCount(qint64 count);
// "999", "1.0k", "1234.6k": thousands with one decimal, no million form.
QString starCount(qint64 count);
// The category's label; "MCP" in every language.
QString categoryLabel(RepoCategory category);
// The colour of a language's dot on a repository card; white at 35 % for any other name.
QColor languageColor(const QString &language);
// How long ago, abbreviated, in the interface language.
QString relativeTimeText(const QDateTime &date);
// Opens an outside page in the browser; only http and https addresses open.
bool openWebLink(const QString &address);
// "Updated 5 min. ago".
QString updatedText(const QDateTime &date);
} // namespace DiscoverText

class AdaptiveGridLayout;

// What the result area of a page key shows, by the one rule of the Discover page: the error
// only where nothing is held, skeletons while the first answer is awaited, a held page (even
// while it refreshes), else nothing.
enum class ResultState { error, skeleton, noResults, items, nothing };
ResultState resultState(bool hasPage, bool pageEmpty, bool loading, bool hasError);

// The card grid of the Discover page (columns of 340 to 520, 10 apart) on `holder`.
AdaptiveGridLayout *cardGrid(QWidget *holder);
// The card grid holding the 8 skeletons shown while a first page loads.
QWidget *skeletonGrid();
// "No results", as the result area shows it for an empty page.
QLabel *noResultsLabel();

// A plain label of the page, in a font and colour.
QLabel *discoverLabel(const QFont &font, const QColor &colour);
// Draws a widget at `opacity` (1 draws it plainly).
void setDimmed(QWidget *widget, double opacity);

// The small accent action button: accent text on a faint accent capsule, stronger while
// pressed. Enabled and disabled alike.
class PillButton : public Pressable {
    Q_OBJECT
public:
    explicit PillButton(const QString &label, QWidget *parent = nullptr);
    void setLabel(const QString &label);
    QString label() const { return m_label; }
    QColor fill() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
};

// A capsule choice: optional symbol, text and a count badge; the host decides what a click
// does and passes `selected`.
class FilterChip : public Pressable {
    Q_OBJECT
public:
    FilterChip(const QString &label, std::optional<QString> icon, bool selected, bool compact,
               std::optional<int> badge, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setBadge(std::optional<int> badge);
    std::optional<int> badge() const { return m_badge; }
    void setLabel(const QString &label);
    QString label() const { return m_label; }
    bool isHovering() const;
    QColor fill() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    std::optional<QString> m_icon;
    bool m_selected;
    bool m_compact;
    std::optional<int> m_badge;
    HoverFade *m_hover;
};

// A row of mutually exclusive pills over option ids; a click selects that pill's option.
class SegmentedPills : public QWidget {
    Q_OBJECT
public:
    using Option = std::pair<QString, QString>;  // id, label
    explicit SegmentedPills(QList<Option> options, QString selection, QWidget *parent = nullptr);
    void setSelection(const QString &id);
    QString selection() const { return m_selection; }
    void setLabels(const QStringList &labels);
    // The pill of an option, for tests and clicks.
    QRectF pillRect(int index) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void selected(const QString &id);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QList<Option> m_options;
    QString m_selection;
};

// A failure with its retry: amber symbol, the message, then "Retry".
class ErrorStrip : public QWidget {
    Q_OBJECT
public:
    explicit ErrorStrip(QWidget *parent = nullptr);
    void setMessage(const QString &message);
    QString message() const;
    PillButton *retryButton() const { return m_retry; }

Q_SIGNALS:
    void retry();

private:
    QLabel *m_text;
    PillButton *m_retry;
};

// A value that breathes between 1 and 0.5 every 0.9 s while its view is shown.
class Pulse : public QObject {
    Q_OBJECT
public:
    explicit Pulse(QWidget *view);
    double opacity() const { return m_opacity; }

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    QWidget *m_view;
    QVariantAnimation m_animation;
    double m_opacity = 1.0;
};

// The pulsing placeholder of a card while a page loads.
class SkeletonCard : public QWidget {
    Q_OBJECT
public:
    explicit SkeletonCard(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {340, 92}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Pulse *m_pulse;
};

// An adaptive grid: as many columns of at least `minimum` (at most `maximum`) as fit, the
// rows as high as their tallest item, the block centred.
class AdaptiveGridLayout : public QLayout {
    Q_OBJECT
public:
    AdaptiveGridLayout(double minimum, double maximum, double spacing, double rowSpacing, QWidget *parent = nullptr);
    ~AdaptiveGridLayout() override;

    // Column count and width for a width.
    std::pair<int, double> columns(double width) const;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

private:
    int place(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    double m_min, m_max, m_spacing, m_rowSpacing;
};

// An image scaled to fill `rect` (cropped, centred), clipped to a rounded rectangle.
void paintFilledImage(QPainter &painter, const QRectF &rect, const QImage &image, double radius);

// The frame of a repository or skill card: rounded fill and outline that brighten on hover.
void paintCardFrame(QPainter &painter, const QRectF &rect, double hover);

} // namespace kavrit
