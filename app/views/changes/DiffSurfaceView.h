#pragma once

#include "core/git/DiffTarget.h"

#include "app/views/changes/DiffCommentComposer.h"
#include "core/docs/CodeHighlight.h"
#include "core/git/SideBySideLayout.h"
#include "core/shell/SessionModels.h"
#include "core/tools/AgentTools.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QTextLayout>
#include <QUuid>
#include <QWidget>

#include <optional>

class QListWidget;
class QStackedLayout;

namespace kavrit {

class ChangesContext;

class DiffService;
class EmptyStateBlock;
class DiffHeader;

// One file's changes side by side, painted in one scroll area: pinned block headers, rows of
// two cells with line numbers, syntax colours and the changed characters marked, a comment
// trigger on every row's new half and the composer under the row it was opened on. Rows
// wrap within their half; nothing scrolls sideways.
class SideBySideDiffContent : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit SideBySideDiffContent(QWidget *parent = nullptr);

    // Rebuilds the layout (and closes the composer) only when the value differs.
    void setFile(const DiffFile &file);
    const DiffFile &file() const { return m_file; }
    const SideBySideLayout &layout() const { return m_layout; }
    void setToolStates(const AgentToolStates &tools);

    const std::optional<int> &commentingRow() const { return m_commentingRow; }
    const std::optional<int> &hoveringRow() const { return m_hoveringRow; }
    void toggleComposer(int rowID);
    void closeComposer();
    DiffCommentComposer *composer() const { return m_composer; }
    // Where things are, in viewport coordinates at the current scroll position.
    std::optional<QRect> rowRect(int rowID) const;
    QRect triggerRect(int rowID) const;
    int contentHeight() const;
    // The notes shown instead of (or after) the rows, for tests.
    QStringList notes() const;
    // The selected text (one side, across rows), copied by Ctrl+C.
    QString selectedText() const;

    // The composer's width for a content width.
    static double composerWidth(double width);
    static QColor tokenColour(TokenKind kind, DiffLineKind line);

Q_SIGNALS:
    void asked(const kavrit::SideBySideDiffRow &row, const QString &request, kavrit::SessionKind kind, bool split);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    struct Item {
        enum class Kind { header, row, composer, note };
        Kind kind = Kind::row;
        int block = 0;
        int row = 0; // index within the block
        int top = 0;
        int height = 0;
        QString note;
    };
    struct Cursor {
        int item = -1;
        bool newSide = false;
        int position = 0;
        bool operator==(const Cursor &) const = default;
    };

    void relayout();
    void placeComposer();
    int itemAt(int y) const; // content y
    const SideBySideLayout::Row &rowOf(const Item &item) const;
    int rowHeight(const SideBySideLayout::Row &row) const;
    void paintHeader(QPainter &p, const SideBySideLayout::Block &block, int y) const;
    void paintRow(QPainter &p, const Item &item, int index, int y) const;
    void prepareCell(QTextLayout &layout, const DiffLine &line, const std::optional<CharRange> &changed,
                     std::optional<std::pair<int, int>> selection, double width) const;
    QRectF codeRect(bool newSide, int y, int height) const;
    std::optional<Cursor> cursorAt(const QPoint &viewportPoint) const;
    std::optional<std::pair<int, int>> selectionIn(int item, bool newSide, int length) const;

    DiffFile m_file;
    SideBySideLayout m_layout;
    CodeLanguage m_language = CodeLanguage::other;
    QList<Item> m_items;
    int m_contentHeight = 0;
    std::optional<int> m_commentingRow;
    std::optional<int> m_hoveringRow;
    QPointer<DiffCommentComposer> m_composer;
    AgentToolStates m_tools;
    std::optional<Cursor> m_anchor;
    std::optional<Cursor> m_focus;
    bool m_selecting = false;
    int m_pressedTrigger = -1;
    QFont m_codeFont;
    QFont m_numberFont;
    double m_charWidth = 7;
    int m_lineHeight = 16;
};

// A tab of kind diff: the header with the file's path and counts over its side-by-side
// diff, read from the shared diff service for the checkout the tab works in.
class DiffSurfaceView : public QWidget {
    Q_OBJECT
public:
    DiffSurfaceView(ChangesContext &context, DiffService &diff, const Project &project, const QUuid &surfaceID,
                    const std::optional<QString> &path, QWidget *parent = nullptr);

    QString checkout() const;
    // The file shown: the payload's entry, else the first changed file.
    std::optional<DiffFile> file() const;
    void reload();
    void askAgent(const SideBySideDiffRow &row, const QString &request, SessionKind kind, bool split);
    void setToolStates(const AgentToolStates &tools);
    SideBySideDiffContent *content() const { return m_content; }
    bool showsEmptyState() const;
    QString headerPath() const;
    // The changed files listed beside the diff of a checkout of its own.
    QStringList listedFiles() const;
    void showFile(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showCurrent();
    void listFiles();

    ChangesContext &m_context;
    // The shared service, or one of the tab's own for a checkout of its own, so the changes
    // panel's folder and base branch never move.
    DiffService *m_diff;
    Project m_project;
    QUuid m_surfaceID;
    std::optional<QString> m_path;
    // One side of a file both staged and unstaged: read for this tab alone.
    DiffTarget m_target;
    QList<DiffFile> m_sideFiles;
    QString m_loadedCheckout;
    int m_settled = -1;
    QStackedLayout *m_stack;
    QListWidget *m_files = nullptr;  // a checkout's every changed file
    EmptyStateBlock *m_empty;
    QWidget *m_page;
    DiffHeader *m_header;
    SideBySideDiffContent *m_content;
};

} // namespace kavrit
