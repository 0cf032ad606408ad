#pragma once

#include "core/workspace/PlanTodos.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace kavrit {

namespace ViewKit {
class GlyphLabel;
}

// One checklist item: its box, its text (click to edit) and a delete button shown on hover.
class PlanTodoRow : public QWidget {
    Q_OBJECT
public:
    PlanTodoRow(const PlanTodo &todo, bool editing, const QString &editedText, QWidget *parent = nullptr);

    const PlanTodo &todo() const { return m_todo; }
    bool isEditing() const { return m_edit != nullptr; }
    QLineEdit *editField() const { return m_edit; }
    QPushButton *removeButton() const { return m_remove; }
    QPushButton *checkbox() const { return m_check; }
    QPushButton *textButton() const { return m_text; }
    bool removeVisible() const;

Q_SIGNALS:
    void toggle();
    void beginEditing();
    void editedTextChanged(const QString &text);
    void commit();
    void remove();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void updateRemove();

    PlanTodo m_todo;
    bool m_hovering = false;
    QPushButton *m_check = nullptr;
    QPushButton *m_text = nullptr;
    QLineEdit *m_edit = nullptr;
    QPushButton *m_remove = nullptr;
};

// The checklist under a plan: count, convert button, rows and the add field. Every change goes
// out as a whole new plan text through `updated`; the owner saves it and passes it back in.
class PlanTodoList : public QWidget {
    Q_OBJECT
public:
    explicit PlanTodoList(const QString &markdown, QWidget *parent = nullptr);

    QString markdown() const { return m_markdown; }
    void setMarkdown(const QString &markdown);

    QString countText() const;
    QPushButton *convertButton() const { return m_convert; }
    QLineEdit *addField() const { return m_add; }
    QList<PlanTodoRow *> rows() const;
    std::optional<int> editingLine() const { return m_editingLine; }

Q_SIGNALS:
    void updated(const QString &markdown);

private:
    void rebuild();

    QString m_markdown;
    std::optional<int> m_editingLine;
    QString m_editedText;
    QLabel *m_count = nullptr;
    QPushButton *m_convert = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QLineEdit *m_add = nullptr;
};

// The split "Build" button: its main part builds here, its menu offers both ways.
class PlanBuildButton : public QWidget {
    Q_OBJECT
public:
    explicit PlanBuildButton(QWidget *parent = nullptr);
    QPushButton *mainButton() const { return m_main; }
    QToolButton *menuButton() const { return m_menu; }

Q_SIGNALS:
    void build();
    void buildAsTeam();

private:
    QPushButton *m_main;
    QToolButton *m_menu;
};

// What the plan surface shows; the owner derives it from the store on every change.
struct PlanSurfaceDraft {
    QString key;
    QString title;
    QString planText;        // the edited text when there is one, else the plan's markdown
    bool edited = false;
    bool awaitingApproval = false;
    bool operator==(const PlanSurfaceDraft &) const = default;
};

// A plan proposed in a chat: read, edit, tick its tasks, and answer the agent.
class PlanSurfaceView : public QWidget {
    Q_OBJECT
public:
    explicit PlanSurfaceView(QWidget *parent = nullptr);

    // None: the plan is gone and the empty state shows.
    void setDraft(const std::optional<PlanSurfaceDraft> &draft);
    const std::optional<PlanSurfaceDraft> &draft() const { return m_draft; }

    // The title's point size for the main screen's width (none without a screen).
    static double titlePointSize(std::optional<double> screenWidth);

    bool isEditing() const { return m_editing; }
    bool isRevising() const { return m_revising; }
    QString editorText() const;
    QString feedback() const;
    bool actionBarShown() const;
    bool emptyStateShown() const;
    QPushButton *editToggle() const { return m_editToggle; }
    QPushButton *reviseButton() const { return m_revise; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *sendBackButton() const { return m_sendBack; }
    QLineEdit *feedbackField() const { return m_feedback; }
    QPlainTextEdit *editor() const { return m_editor; }
    PlanBuildButton *buildButton() const { return m_build; }
    PlanTodoList *checklist() const { return m_todos; }
    QLabel *editedBadge() const { return m_badge; }

public Q_SLOTS:
    void toggleEditing();
    void buildHere();
    void buildAsTeam();
    void sendBack();

Q_SIGNALS:
    // The store saves a changed plan text (it ignores an unchanged one).
    void planTextChanged(const QString &key, const QString &text);
    // Approve the agent's plan request with the stored edited text, then record "built".
    void buildHereRequested(const QString &key);
    // Decline the request with the hand-off text, then hand the plan to the orchestrator.
    void buildAsTeamRequested(const QString &key, const QString &handOffText);
    // Decline the request with the feedback, then record "revised".
    void sendBackRequested(const QString &key, const QString &feedback);

private:
    void refresh();
    void saveEditorIfEditing();

    std::optional<PlanSurfaceDraft> m_draft;
    bool m_editing = false;
    bool m_revising = false;
    QStackedWidget *m_pages = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_badge = nullptr;
    QPushButton *m_editToggle = nullptr;
    QStackedWidget *m_body = nullptr;
    QPlainTextEdit *m_editor = nullptr;
    QLabel *m_preview = nullptr;
    PlanTodoList *m_todos = nullptr;
    QWidget *m_barLine = nullptr;
    QWidget *m_bar = nullptr;
    QStackedWidget *m_barModes = nullptr;
    QPushButton *m_revise = nullptr;
    PlanBuildButton *m_build = nullptr;
    QLineEdit *m_feedback = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_sendBack = nullptr;
};

} // namespace kavrit
