#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class QScrollBar;
class QTimer;

namespace kavrit {

class ChatThreadRow;

// What the row list asks of its owner: the owner makes and fills the rows, the list decides
// which of them exist, measures them and places them.
class ChatRowSource {
public:
    virtual ~ChatRowSource() = default;
    virtual ChatThreadRow *makeRow(int index, QWidget *parent) = 0;
    // Whether a row made earlier can show the row at `index` (same kind of item).
    virtual bool rowFits(const ChatThreadRow *row, int index) const = 0;
    // `measuring`: the row only measures the item and is never shown (nothing is typed out).
    virtual void bindRow(ChatThreadRow *row, int index, bool measuring) = 0;
    // How much of a fitting row must be made anew to show the row at `index` (0: nothing).
    virtual int refillCost(const ChatThreadRow *row, int index) const = 0;
    // A guess of the row's height before it was ever measured at this width.
    virtual int estimateHeight(int index, int width) const = 0;
};

// The rows of a long thread, of which only those near the visible part of the scroll area
// exist as widgets. Heights are measured once per row content and width and kept, so a thread
// of thousands of rows is laid out by adding numbers; rows that scroll far away are hidden and
// later deleted, except those holding state of their own (an opened group). While the reader
// is not following the end, the row at the top of the view keeps its place when rows above it
// change height.
class ChatRowList : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QString id;
        quint64 revision = 0;   // changes whenever what the row shows changed
    };

    ChatRowList(ChatRowSource *source, QWidget *viewport, QScrollBar *bar, QWidget *parent = nullptr);
    ~ChatRowList() override;

    // `index` maps each id to its position in `rows`.
    void setRows(std::vector<Row> rows, QHash<QString, int> index);
    int count() const { return int(m_rows.size()); }
    QString idAt(int index) const { return m_rows[size_t(index)].id; }
    int indexOf(const QString &id) const { return m_index.value(id, -1); }

    // The row's widget, made (and placed) when it does not exist yet.
    ChatThreadRow *row(const QString &id);
    ChatThreadRow *existingRow(const QString &id) const;
    // The row's top in the list's coordinates, or -1.
    int rowTop(const QString &id) const;
    int rowHeight(const QString &id) const;
    bool isMeasured(const QString &id) const;
    int contentHeight() const { return m_total; }
    int widgetCount() const { return int(m_widgets.size()); }
    // How often shown rows asked to be measured again.
    int layoutRequests() const { return m_layoutRequests; }

    // While following, the view stays at the end and no anchor is kept.
    void setFollowing(bool following);
    // Keeps the row's top at the top of the view from now on (not following).
    void anchorTo(const QString &id);
    // Brings the anchor row back to where the reader saw it; called after the scroll range changed.
    void keepAnchor();
    // Makes, binds and measures the rows near the view; hides the others.
    void updateWindow();
    // Measures every row not measured at the current width (the idle pass does this in slices).
    void measureAll();

    static constexpr int spacing = 24;

protected:
    bool event(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Slot {
        int height = 0;
        int measuredWidth = -1;
        quint64 measuredRevision = 0;
        bool measured(int width, quint64 revision) const { return measuredWidth == width && measuredRevision == revision; }
    };
    struct Live {
        ChatThreadRow *widget = nullptr;
        quint64 boundRevision = 0;
        bool bound = false;
        bool fresh = false;   // bound since last measured: cached sizes in it are stale
    };

    int width0() const;
    int viewTop() const;
    int viewHeight() const;
    int indexAtY(int y) const;
    int heightOf(int index) const;
    void relayout();
    void captureAnchor();
    ChatThreadRow *ensureWidget(int index);
    bool bind(Live &live, int index);
    int measure(ChatThreadRow *row, bool changed) const;
    bool measureIndex(int index);
    bool remeasureShown();
    void trimPool(int first, int last);
    void scheduleIdle();
    void idlePass();
    void place();
    void setScrollValue(int value);
    std::pair<int, int> windowRange() const;

    ChatRowSource *m_source;
    QPointer<QWidget> m_viewport;
    QPointer<QScrollBar> m_bar;
    std::vector<Row> m_rows;
    QHash<QString, int> m_index;
    std::vector<Slot> m_slots;   // one per row
    std::vector<int> m_tops;   // top of each row, then the total after the last
    QHash<QString, Live> m_widgets;
    std::vector<ChatThreadRow *> m_spares;   // hidden rows that measure rows without a widget
    int m_total = 0;
    bool m_following = true;
    bool m_restoring = false;
    bool m_anchorPending = false;
    int m_layoutRequests = 0;
    bool m_inWindow = false;
    bool m_windowAgain = false;
    QString m_anchorID;
    int m_anchorOffset = 0;
    QTimer *m_idle;
};

} // namespace kavrit
