#pragma once

#include "core/git/Merge.h"
#include "core/git/Worktree.h"

#include <QWidget>

#include <optional>

namespace kavrit {

class IconButton;
class SmallSpinner;

// What the worktrees panel computed for one worktree.
struct WorktreeRowState {
    qint64 ahead = 0;
    qint64 behind = 0;
    MergeReadiness readiness;
    RemovalVerdict verdict;
    bool operator==(const WorktreeRowState &) const = default;
};

// One isolated worktree in the panel: a dot for how safe a removal is, the short name, and at
// its end a spinner, the merged layout, the actions while hovered, or the commit counts. It
// computes nothing: the panel sets every value and answers its signals.
class WorktreeRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 24;

    explicit WorktreeRow(const WorktreeEntry &entry, QWidget *parent = nullptr);

    void setEntry(const WorktreeEntry &entry);
    void setLeafName(const QString &name);
    void setState(const std::optional<WorktreeRowState> &state);
    void setBusy(bool busy);
    void setMerged(bool merged);
    void setError(const std::optional<QString> &error);
    void setHovering(bool hovering);

    const WorktreeEntry &entry() const { return m_entry; }
    bool isHovering() const { return m_hovering; }
    // The "trash" button the confirmation hangs from, when it is on screen.
    QWidget *removalAnchor() const;
    QString mergeHelp() const;
    QColor dotColor() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void openRequested();
    void revealRequested();
    void mergeRequested();
    void removalRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void sync();
    void retranslate();
    int trailingLeft() const;

    WorktreeEntry m_entry;
    QString m_leafName;
    std::optional<WorktreeRowState> m_state;
    bool m_busy = false;
    bool m_merged = false;
    std::optional<QString> m_error;
    bool m_hovering = false;

    SmallSpinner *m_spinner;
    QWidget *m_hoverActions;
    IconButton *m_open;
    IconButton *m_reveal;
    IconButton *m_merge;
    IconButton *m_delete;
    QWidget *m_mergedActions;
    IconButton *m_cleanup;
};

// The system's small busy indicator: an arc that turns while it is shown.
class SmallSpinner : public QWidget {
    Q_OBJECT
public:
    explicit SmallSpinner(int side, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    int m_timer = 0;
    int m_angle = 0;
};

} // namespace kavrit
