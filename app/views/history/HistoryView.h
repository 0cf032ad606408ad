#pragma once

#include "app/services/history/HistoryService.h"
#include "app/services/history/HistoryWorkspace.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace kavrit {

class Pressable;

// The rows of the history table and, after them, the "show more" line while more match.
class HistoryTableModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { LoadMoreRole = Qt::UserRole + 1, SelectedRole };
    explicit HistoryTableModel(HistoryService &service, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    const HistoryService::Row *row(int index) const;
    bool isLoadMore(int index) const;
    void setSelectedID(const std::optional<QString> &id);
    void reload();

private:
    HistoryService &m_service;
    std::optional<QString> m_selectedID;
};

// The selected session's title, fields, prompts and actions.
class HistoryPreviewPane : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPreviewPane(QWidget *parent = nullptr);
    // Shows the record; a new transcript starts a new prompt load and drops the old one.
    void show(const SessionRecord &record, const HistoryResume::Decision &decision);
    const QStringList &prompts() const { return m_prompts; }
    QString actionText() const;

Q_SIGNALS:
    void resumeRequested();
    void revealRequested();
    void promptsLoaded();

private:
    void loadPrompts();
    void showPrompts();

    SessionRecord m_record;
    QStringList m_prompts;
    quint64 m_loadTicket = 0;
    QLabel *m_title = nullptr;
    QLabel *m_fieldValues[4] = {};
    QLabel *m_fieldLabels[4] = {};
    QVBoxLayout *m_promptColumn = nullptr;
    Pressable *m_action = nullptr;
    QLabel *m_note = nullptr;
    Pressable *m_reveal = nullptr;
};

// The history page: title, search and filters over the shared history service, the table of
// past sessions and the preview of the selected one, from which it is resumed.
class HistoryView : public QWidget {
    Q_OBJECT
public:
    HistoryView(HistoryService &service, HistoryWorkspace &workspace, QWidget *parent = nullptr);

    const std::optional<QString> &selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QString> &id);
    std::optional<HistoryService::Row> selectedRow() const;
    HistoryResume::Decision resumeState(const SessionRecord &record) const;
    void resume(const SessionRecord &record);
    // Up/Down: answers whether the key was taken (not with no rows).
    bool moveSelection(int step);

    QListView *list() const { return m_list; }
    QLineEdit *searchField() const { return m_search; }
    HistoryPreviewPane *preview() const { return m_preview; }
    // Which of the four contents shows: "placeholder", "empty", "noResults" or "table".
    QString contentShown() const;

Q_SIGNALS:
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void retranslate();
    void syncHeader();
    void syncFilters();
    void syncContent();
    void syncPreview();
    void rebuildProjectMenu();

    HistoryService &m_service;
    HistoryWorkspace &m_workspace;
    HistoryTableModel *m_model = nullptr;
    std::optional<QString> m_selectedID;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QWidget *m_spinner = nullptr;
    QLineEdit *m_search = nullptr;
    QToolButton *m_projectMenu = nullptr;
    std::vector<Pressable *> m_chips;
    Pressable *m_clear = nullptr;
    QWidget *m_columns = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_placeholder = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_noResults = nullptr;
    QWidget *m_split = nullptr;
    QListView *m_list = nullptr;
    QWidget *m_previewDivider = nullptr;
    HistoryPreviewPane *m_preview = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyBody = nullptr;
    QLabel *m_noResultsTitle = nullptr;
    Pressable *m_noResultsClear = nullptr;
};

} // namespace kavrit
