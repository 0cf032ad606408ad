#pragma once

#include "app/views/editor/EditorFiles.h"
#include "app/views/editor/SvgPreviewSurface.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QButtonGroup;
class QLabel;
class QPlainTextEdit;
class QStackedLayout;

namespace kavrit {

class EmptyStateBlock;
class IconButton;
class InlineErrorStrip;
class MarkdownPreview;
class SourceViewer;

// Unsaved edits of a file surface whose view went away (another tab was shown): the text
// they were made on, the bytes that text came from and the edited text.
struct EditorDraft {
    QString text;
    QString draft;
    QByteArray base;
};

// What the editor surface needs of the workspace: where its relative path lives, making its
// tab permanent, and a place to keep unsaved edits while the surface is not shown.
class EditorSurfaceHost {
public:
    virtual ~EditorSurfaceHost() = default;
    // The active surface's worktree folder, else the project's folder.
    virtual QString baseFolder() const = 0;
    virtual void pinSurface() = 0;
    virtual void keepDraft(const EditorDraft &draft) = 0;
    virtual std::optional<EditorDraft> takeDraft() = 0;
};

// One project file as a tab: opened by its kind and size (the core's opening rule), read and
// written off the GUI thread. Plain text and markdown up to the editable limit are edited and
// saved in place; an edit to a file that changed on disk since it was read is not saved over
// it until the user saves again.
class EditorSurfaceView : public QWidget {
    Q_OBJECT
public:
    EditorSurfaceView(std::unique_ptr<EditorSurfaceHost> host, const std::optional<QString> &path,
                      QWidget *parent = nullptr);
    ~EditorSurfaceView() override;

    // The "editor.wrap" setting, shared by every editor surface; wrapping by default.
    static bool wrapSetting();
    static void setWrapSetting(bool wraps);

    std::optional<QString> filePath() const;
    const std::optional<FileOpenMode> &mode() const { return m_mode; }
    const QString &text() const { return m_text; }
    const QString &draft() const { return m_draft; }
    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    bool isMissing() const { return m_missing; }
    bool isReadOnlyText() const { return m_readOnlyText; }
    const std::optional<QString> &saveError() const { return m_saveError; }
    bool changedOnDisk() const { return m_changedOnDisk; }
    bool showingSource() const { return m_showingSource; }
    SVGPresentation svgPresentation() const { return m_svgPresentation; }
    bool wraps() const { return m_wraps; }
    bool isEditable() const;

    void load();
    void save();
    void copyContents() const;
    void toggleWrap();
    void setShowingSource(bool source);
    void setSvgPresentation(SVGPresentation presentation);
    // What the text editor does on a keystroke: the draft changes.
    void setDraft(const QString &draft);

    // The shown body and toolbar parts, for the views' tests.
    QWidget *body() const { return m_body; }
    QPlainTextEdit *textEditor() const { return m_editor; }
    IconButton *saveButton() const { return m_saveButton; }
    IconButton *copyButton() const { return m_copyButton; }
    IconButton *wrapButton() const { return m_wrapButton; }
    QWidget *modeSwitch() const { return m_modeSwitch; }
    QLabel *readOnlyLabel() const { return m_readOnly; }
    InlineErrorStrip *errorStrip() const { return m_errorStrip; }

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    std::optional<QString> fileLocation() const;
    void applyRead(const std::optional<EditorFiles::Read> &read);
    QString shownInEditor(QString text) const;
    QString editorText() const;
    void applyWrite(const QString &written, const EditorFiles::Write &result);
    void rebuildBody();
    void updateToolbar();
    void updateErrorStrip();
    void refreshPreview();
    void retranslate();
    QWidget *makeModeSwitch(const QStringList &keys, int current, const std::function<void(int)> &chosen, int width);
    void openExternally() const;
    void revealInFileManager() const;

    std::unique_ptr<EditorSurfaceHost> m_host;
    std::optional<QString> m_path;
    std::optional<FileOpenMode> m_mode;
    QString m_text;
    QString m_draft;
    QByteArray m_base;   // the bytes on disk that m_text came from
    bool m_readOnlyText = false;
    bool m_crlf = false;
    bool m_showingSource = false;
    SVGPresentation m_svgPresentation = SVGPresentation::split;
    std::optional<QString> m_saveError;
    bool m_changedOnDisk = false;   // the next save replaces the file whatever it holds
    qint64 m_byteCount = 0;
    bool m_loading = false;
    bool m_saving = false;
    bool m_missing = false;
    bool m_wraps = true;
    quint64 m_readGeneration = 0;

    QLabel *m_pathLabel;
    QWidget *m_modeSlot;
    QWidget *m_modeSwitch = nullptr;
    QLabel *m_readOnly;
    IconButton *m_saveButton;
    IconButton *m_copyButton;
    IconButton *m_wrapButton;
    IconButton *m_reloadButton;
    IconButton *m_openButton;
    InlineErrorStrip *m_errorStrip;
    QWidget *m_bodySlot;
    QWidget *m_body = nullptr;
    QPlainTextEdit *m_editor = nullptr;
    MarkdownPreview *m_preview = nullptr;
    SourceViewer *m_sourceViewer = nullptr;
    SvgPreviewSurface *m_svg = nullptr;
    class QTimer *m_previewTimer;
};

} // namespace kavrit
