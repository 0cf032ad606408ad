/*
 * Declares the modal launcher dialog, which owns its LauncherState and mirrors it in widgets.
 * Edits go to the state and come back through refresh(), while the show and hide handlers bound
 * the time a pending pane is held.
 */
#pragma once

#include "app/views/agents/LauncherState.h"

#include <QDialog>
#include <QHash>
#include <QPointer>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace kavrit {

class DrawnButton;
class FlowLayout;
class InputBox;
class LaunchCard;
class ProjectPicker;

// The sheet in which the user starts a session: project, what runs, an optional name.
class LauncherSheet : public QDialog {
    Q_OBJECT
public:
    LauncherSheet(LauncherContext &context, CustomAgentStore &agents, QWidget *parent = nullptr);
    ~LauncherSheet() override;

    // The reference is valid only as long as the sheet lives.
    LauncherState &state() { return m_state; }
    ProjectPicker *projectPicker() const { return m_picker; }
    // The cards in grid order, keyed by kind raw value or agent id.
    QList<LaunchCard *> cards() const;
    InputBox *commandField() const { return m_command; }
    DrawnButton *launchButton() const { return m_launch; }

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    void refresh();
    void rebuildCards();
    void rebuildPresets();
    void chooseFolder();
    QWidget *sectionLabel(QLabel **label, const QString &text);

    LauncherState m_state;
    // Set at the first show and never reset; there is no pane to release before that.
    bool m_prepared = false;
    // Makes hideEvent() and the destructor release the pane once between them.
    bool m_released = false;
    ProjectPicker *m_picker = nullptr;
    QLabel *m_launchLabel = nullptr;
    QWidget *m_cardsColumn = nullptr;
    QGridLayout *m_grid = nullptr;
    // Gives the grid order, which m_cards can't, and is compared to detect changes.
    QStringList m_cardKeys;
    QHash<QString, LaunchCard *> m_cards;
    InputBox *m_command = nullptr;
    DrawnButton *m_signIn = nullptr;
    QWidget *m_form = nullptr;
    InputBox *m_agentName = nullptr;
    InputBox *m_agentCommand = nullptr;
    QWidget *m_presetsBlock = nullptr;
    FlowLayout *m_presetsRow = nullptr;
    // Ids of the chips now shown; an unchanged list skips their rebuild.
    QStringList m_presetKeys;
    QLabel *m_formError = nullptr;
    QWidget *m_nameSection = nullptr;
    InputBox *m_title = nullptr;
    QLabel *m_summary = nullptr;
    DrawnButton *m_launch = nullptr;
};

} // namespace kavrit
