#pragma once

#include "core/habits/HabitMiner.h"
#include "core/habits/SkillDraft.h"
#include "core/orchestrator/WorkerCLI.h"

#include <QDialog>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QComboBox;

namespace kavrit {

class HabitService;

// One suggested habit: what the user keeps asking, how often and where, two of their own
// wordings, and the one row where they act on it, following the habit's draft state.
class HabitCard : public QWidget {
    Q_OBJECT
public:
    HabitCard(HabitService &habits, HabitCluster cluster, std::optional<WorkerCLI> writer, QWidget *parent = nullptr);
    void setCluster(HabitCluster cluster, std::optional<WorkerCLI> writer);
    const HabitCluster &cluster() const { return m_cluster; }

    // "3 times · 2 sessions · in app · 5 min. ago".
    static QString metaLine(const HabitCluster &cluster, double now);
    // The first two examples that differ from the title, condensed and in curly quotes.
    static QStringList shownExamples(const HabitCluster &cluster);

    // The labels of the action row's buttons, for tests.
    QStringList actions() const;
    void trigger(const QString &label);
    // The hover's 0...1 fade (0.13 s) and whether the drafting row shows its spinner.
    class HoverFade *hoverFade() const { return m_hover; }
    bool showsSpinner() const;
    static constexpr int hoverMs = 130;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void sync();
    void dimIgnore();
    void addButton(const QString &label, bool pill, const std::function<void()> &action);
    void addText(const QString &text, const QColor &colour, bool bold = false);

    HabitService &m_habits;
    HabitCluster m_cluster;
    std::optional<WorkerCLI> m_writer;
    class HoverFade *m_hover;
    QWidget *m_ignore = nullptr;   // "Ignore", dimmed while the pointer is away
    QWidget *m_spinner = nullptr;
    QLabel *m_title;
    QLabel *m_meta;
    QWidget *m_examples;
    QWidget *m_actionRow;
    QHBoxLayout *m_actions;
    QList<QPair<QString, std::function<void()>>> m_buttons;
};

// Review of a drafted skill: name (kept a slug once edited), scope, description and
// instructions, every file the install writes, and the install, which asks before it
// replaces a skill already there.
class SkillDraftSheet : public QDialog {
    Q_OBJECT
public:
    SkillDraftSheet(HabitService &habits, HabitCluster cluster, const SkillDraft &draft, QWidget *parent = nullptr);

    bool canInstall() const;
    // The files the install writes, the home folder shown as "~".
    QString whereText() const;
    QString error() const { return m_errorText; }
    QLineEdit *nameField() const { return m_name; }
    QPlainTextEdit *descriptionField() const { return m_description; }
    QPlainTextEdit *instructionsField() const { return m_instructions; }
    QComboBox *scopePicker() const { return m_scope; }
    QPushButton *installButton() const { return m_install; }
    // Answers the question asked before files are replaced; a test's stand-in for the user.
    std::function<bool(const QStringList &existing)> confirmReplace;

    void install();

private:
    std::optional<QString> project() const;
    void syncFooter();

    HabitService &m_habits;
    HabitCluster m_cluster;
    QLineEdit *m_name;
    QComboBox *m_scope = nullptr;
    QPlainTextEdit *m_description;
    QPlainTextEdit *m_instructions;
    QLabel *m_status;
    QPushButton *m_install;
    QString m_errorText;
};

} // namespace kavrit
