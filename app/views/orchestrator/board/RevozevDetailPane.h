#pragma once

#include "app/views/orchestrator/board/RevozevBoardContext.h"
#include "app/views/orchestrator/board/RevozevBoardKit.h"
#include "app/views/orchestrator/board/RevozevBoardText.h"
#include "core/orchestrator/RevozevRunState.h"

#include <QDateTime>
#include <QTimer>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace kavrit {

class IconButton;

// Which blocks a block waits for and how far each has come, ending with the block itself.
class RevozevDependencyChain : public RevozevCard {
    Q_OBJECT
public:
    explicit RevozevDependencyChain(QWidget *parent = nullptr);
    void set(const RevozevBlockState &state, const RevozevRunState &run);
    // "title|status" per dependency row, then the block's own title.
    QStringList rowTexts() const;

private:
    QVBoxLayout *m_column;
    QStringList m_rows;
    QList<QWidget *> m_widgets;
};

// One block in full: title and phase, intent (editable while the run is open for changes),
// figures, the agent's last lines, file zone, dependencies, worker and reviewer, and the
// actions of a block under way. Edits are stored in the service's run and saved by it.
class RevozevDetailPane : public QWidget {
    Q_OBJECT
public:
    RevozevDetailPane(const RevozevBoardContext &context, const RevozevBlockState &state, const RevozevRunState &run,
                      bool editable, QWidget *parent = nullptr);
    ~RevozevDetailPane() override;
    void setState(const RevozevBlockState &state, const RevozevRunState &run, const QDateTime &now);
    void setNow(const QDateTime &now);
    const QString &blockID() const { return m_state.block.id; }
    bool isEditable() const { return m_editable; }

    QLineEdit *titleField() const { return m_titleField; }
    QPlainTextEdit *promptField() const { return m_promptField; }
    QString phaseText() const;
    QStringList tileTexts() const;  // "value|label"
    QStringList logLines() const;
    bool showsLogPlaceholder() const;
    bool showsZone() const;
    bool showsDependencies() const;
    bool showsPickers() const;
    QString reviewerText() const;
    RevozevBoard::DetailActions shownActions() const;
    void retry();
    void stop();
    // A block waiting after a "No": its work goes on to its checks and merge, or is dropped.
    void mergeHeld();
    void drop();
    void openTerminal();
    void openDiff();

Q_SIGNALS:
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void refreshTiles();
    void refreshActions();
    // The block's worker session while the service keeps it and the workspace has it.
    std::optional<QUuid> session() const;
    void commit();
    // The block's worktree when it exists on disk.
    std::optional<QString> worktree() const;

    RevozevBoardContext m_context;
    RevozevBlockState m_state;
    RevozevRunState m_run;
    QDateTime m_now;
    bool m_editable;
    QTimer m_save;  // the runs file follows the last edit, coalesced

    RevozevPhaseGlyph *m_glyph;
    QLineEdit *m_titleField = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_phase;
    QLabel *m_reason; // why a failed block failed, in its CLI's words when it said any
    QLabel *m_notes;  // what the user declined, what it went without, why its review gave no verdict
    QPlainTextEdit *m_promptField = nullptr;
    QWidget *m_figures = nullptr;
    QGridLayout *m_tileGrid = nullptr;
    QList<RevozevStatTile *> m_tiles;
    QLabel *m_intent = nullptr;
    QLabel *m_noLog = nullptr;
    RevozevCard *m_logBox = nullptr;
    QLabel *m_log = nullptr;
    QWidget *m_zone;
    RevozevChipFlow *m_zoneChips;
    QWidget *m_dependencies;
    RevozevDependencyChain *m_chain;
    RevozevAssignmentPicker *m_workerPicker;
    QWidget *m_workerRow;
    QLabel *m_workerLabel;
    QWidget *m_reviewerPickerRow;
    RevozevAssignmentPicker *m_reviewerPicker;
    QLabel *m_reviewerLabel;
    QWidget *m_actionBar = nullptr;
    RevozevPrimaryButton *m_retry = nullptr;
    RevozevTextButton *m_terminal = nullptr;
    RevozevTextButton *m_diff = nullptr;
    RevozevTextButton *m_stop = nullptr;
    QWidget *m_holdActions = nullptr;
    RevozevTextButton *m_mergeHeld = nullptr;
    RevozevTextButton *m_drop = nullptr;
};

} // namespace kavrit
