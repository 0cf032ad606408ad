#pragma once

#include "app/views/kit/Pressable.h"
#include "core/git/GitStatus.h"

#include <QDialog>
#include <QUuid>
#include <QWidget>

class QLabel;

namespace kavrit {

class IconButton;

// Added and deleted line counts, each only when 1 or more.
class DeltaCounts : public QWidget {
    Q_OBJECT
public:
    explicit DeltaCounts(qint64 additions = 0, qint64 deletions = 0, QWidget *parent = nullptr);
    void setCounts(qint64 additions, qint64 deletions);
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qint64 m_additions = 0;
    qint64 m_deletions = 0;
};

// The status letter and colour of a kind of change.
namespace ChangeKinds {
QString letter(GitChange::Kind kind);
QColor colour(GitChange::Kind kind);
} // namespace ChangeKinds

// The header row of a folder of a change tree: chevron, title, file count and a dot.
class ChangeFolderRow : public Pressable {
    Q_OBJECT
public:
    ChangeFolderRow(const QString &title, const QString &path, qint64 fileCount, int depth, bool collapsed,
                    QWidget *parent = nullptr);
    QString title() const { return m_title; }
    QString path() const { return m_path; }
    bool isCollapsed() const { return m_collapsed; }
    int depth() const { return m_depth; }
    QSize sizeHint() const override { return {200, 24}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QString m_path;
    qint64 m_fileCount;
    int m_depth;
    bool m_collapsed;
};

// One changed file: the name in the kind's colour, its counts and letter, and while the
// pointer is over it the stage (or unstage) and discard buttons. A click selects and opens.
class ChangeFileRow : public Pressable {
    Q_OBJECT
public:
    // A row that is not `stageable` (a file only commits changed) offers no stage button.
    ChangeFileRow(const GitChange &change, int depth, bool selected, bool discardable, bool stageable = true,
                  QWidget *parent = nullptr);
    const GitChange &change() const { return m_change; }
    int depth() const { return m_depth; }
    bool isSelected() const { return m_selected; }
    bool isHovering() const { return m_hovering; }
    IconButton *stageButton() const { return m_stage; }
    IconButton *discardButton() const { return m_discard; }
    QSize sizeHint() const override { return {200, 24}; }

Q_SIGNALS:
    void stageToggled();
    void discardRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setHovering(bool hovering);

    GitChange m_change;
    int m_depth;
    bool m_selected;
    bool m_hovering = false;
    IconButton *m_stage;
    IconButton *m_discard;
    DeltaCounts *m_counts;
};

// Asks before changes are thrown away; only the Discard button discards.
class DiscardSheet : public QDialog {
    Q_OBJECT
public:
    DiscardSheet(const QList<GitChange> &changes, QWidget *parent = nullptr);
    QString title() const;
    QStringList listedPaths() const;
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }

Q_SIGNALS:
    void confirmed();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_title;
    QStringList m_paths;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
};

} // namespace kavrit
