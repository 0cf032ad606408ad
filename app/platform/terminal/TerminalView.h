#pragma once

#include "app/platform/terminal/TerminalRenderer.h"
#include "app/platform/terminal/TerminalScreen.h"
#include "app/platform/terminal/TerminalSearch.h"
#include "app/platform/terminal/TerminalTypes.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <sys/types.h>

class QScrollBar;

namespace kavrit::platform {

class PtyProcess;

// An xterm-compatible terminal: a child process on a pseudo-terminal, the screen model
// (TerminalScreen, over libvterm's state layer) and the widget that draws it.
//
// Subclasses tap the two places where bytes cross between the view and its child by
// overriding the hooks:
// - inputHook() receives every byte sequence meant for the child (keys, pastes, mouse and
//   focus reports, replies to the child's queries, sendText()); the base sends it.
// - outputHook() receives every chunk the child writes, on the GUI thread, in order; the
//   base feeds it to the screen. An override calls the base first.
// The process callbacks are the signals sizeChanged, titleChanged,
// currentDirectoryChanged and processTerminated, in that order of slots; they are
// emitted on the GUI thread, and a receiver that goes away is disconnected, so the view
// never keeps its listener alive.
//
// Output is parsed as it arrives and drawn at most once per frame.
class TerminalView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFrameMilliseconds = 16;
    static constexpr int kCaretBlinkMilliseconds = 530;
    // The caret rests, shown, this long after the last key, output that moved it, focus or
    // show, as the desktop's own text fields do: an idle terminal wakes nothing.
    static constexpr int kCaretBlinkTimeoutMilliseconds = 10000;
    // Where the shell sends no OSC 7, its directory is read from /proc this long after output.
    static constexpr int kDirectoryCheckMilliseconds = 500;

    explicit TerminalView(QWidget *parent = nullptr);
    ~TerminalView() override;

    // --- the child process
    // TERM, COLORTERM=truecolor (when trueColor), LANG=en_US.UTF-8 (C.UTF-8 where that
    // locale is missing) and, where this program has them, LOGNAME, USER, DISPLAY,
    // LC_CTYPE, HOME, PATH, SHELL and the desktop session's XAUTHORITY, WAYLAND_DISPLAY,
    // XDG_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS.
    static QStringList defaultEnvironment(const QString &terminalType = QStringLiteral("xterm-256color"),
                                          bool trueColor = true);
    // Starts the child on a new pseudo-terminal as its controlling terminal, in its own
    // session and process group, with argv[0] = executable. Once per view.
    bool startProcess(const QString &executable, const QStringList &arguments, const QStringList &environment,
                      const QString &workingDirectory);
    QString processErrorString() const;
    // See PtyProcess: without a fallback, a child that cannot enter its folder runs nothing.
    void setFolderFallback(const QString &folder, const QByteArray &notice);
    std::optional<int> processFolderError() const;
    bool isProcessRunning() const;
    // 0 when there is no child (not started, or reaped).
    pid_t processId() const;
    // -1 when the pty is closed.
    int ptyFileDescriptor() const;
    // SIGHUP to the child's process group (and the pty's foreground group), the pty closed,
    // SIGKILL after a short grace; does not wait. processTerminated follows.
    void terminateProcess();
    // As closing a terminal window: SIGHUP to those groups, the pty closed soon after, no kill.
    void hangUpProcess();

    // --- look
    void setTerminalFont(const QFont &font);
    QFont terminalFont() const { return m_renderer.font(); }
    void setForegroundColor(const QColor &color);
    void setBackgroundColor(const QColor &color);
    void setCaretColor(const QColor &color);
    void setSelectionColor(const QColor &color);
    QColor foregroundColor() const { return m_renderer.colors().foreground; }
    QColor backgroundColor() const { return m_renderer.colors().background; }
    QColor caretColor() const { return m_renderer.colors().caret; }
    QColor selectionColor() const { return m_renderer.colors().selection; }
    // The 16 ANSI colours (indices 0-15 of the palette).
    void setAnsiColors(const QList<QColor> &colors);
    void setCaretBlinkEnabled(bool enabled);
    bool isCaretBlinkEnabled() const { return m_caretBlinkEnabled; }
    // Whether the blink's clock runs.
    bool isCaretBlinking() const { return m_blinkTimer.isActive(); }
    void setScrollbackLimit(int lines);
    int scrollbackLimit() const { return m_screen->scrollbackLimit(); }
    QSize cellSize() const { return {m_renderer.cellWidth(), m_renderer.cellHeight()}; }

    // --- input and output
    // UTF-8 of the text, unchanged, through inputHook; notes the input time and scrolls
    // to the caret.
    void sendText(const QString &text);
    // Straight to the pty, in order.
    void sendBytes(QByteArrayView bytes);
    // Parses bytes as if the child had written them.
    void feed(QByteArrayView bytes);
    // A paste: bracketed when the child asked for it, see TerminalScreen::encodePaste.
    void pasteText(const QString &text);
    QDateTime lastInputTime() const { return m_lastInputAt; }

    // --- the screen (the child's screen, whatever the user has scrolled to)
    int screenRows() const { return m_screen->rows(); }
    int screenColumns() const { return m_screen->columns(); }
    std::optional<TerminalLine> screenLine(int row) const;
    TerminalScreen &screen() { return *m_screen; }
    const TerminalScreen &screen() const { return *m_screen; }
    // The grid changed less than `withinMs` ago and the child has written nothing since: the
    // screen holds what it drew at its old size, cut or moved to fit (no reflow), until it draws
    // again at the new one.
    bool awaitsRedraw(int withinMs) const;

    // --- search over the scroll-back and the screen
    bool findNext(const QString &term, const TerminalSearchOptions &options = {}, bool scrollToResult = true);
    bool findPrevious(const QString &term, const TerminalSearchOptions &options = {}, bool scrollToResult = true);
    TerminalMatchSummary matchSummary(const QString &term, const TerminalSearchOptions &options, int limit) const;
    void clearSearch();

    // --- selection, clipboard, scrolling
    bool hasSelection() const { return m_selection.has_value(); }
    QString selectedText() const;
    void selectAll();
    void clearSelection();
    void copy();
    void paste();
    void pastePrimarySelection();
    // Lines scrolled back from the bottom (0 shows the live screen).
    int scrollOffset() const { return m_scrollOffset; }
    void scrollToBottom();
    // Positive: back into the scroll-back (up); negative: towards the live screen.
    void scrollBy(int lines);

    QSize sizeHint() const override;

Q_SIGNALS:
    void sizeChanged(int columns, int rows);
    void titleChanged(const QString &title);
    // The OSC 7 text as the shell sent it (usually file://host/path), or a plain path read
    // from /proc where the shell sends none. Only when it changes.
    void currentDirectoryChanged(const QString &directory);
    // After the child's last output. The exit status, or 128 + the signal number when a
    // signal ended it; none when it cannot be known.
    void processTerminated(std::optional<int> exitCode);

protected:
    virtual void inputHook(QByteArrayView bytes);
    virtual void outputHook(QByteArrayView bytes);

    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    enum class SelectionUnit { Character, Word, Line };
    struct Selection {
        TerminalPosition anchor; // where the press was
        TerminalPosition head;   // where the pointer is
        SelectionUnit unit = SelectionUnit::Character;
    };

    void afterScreenChange();
    void dispatchEvents();
    void scheduleFrame();
    void onFrame();
    void onProcessFinished(std::optional<int> exitCode);
    void checkDirectory();
    void updateGridSize();
    void updateScrollBar();
    void onScrollBarMoved(int value);
    int firstVisibleLine() const;
    int maxScrollOffset() const;
    QRect gridRect() const;
    TerminalPosition positionAt(const QPoint &point, bool roundToNearest) const;
    std::optional<TerminalMatch> normalizedSelection() const;
    TerminalMatch wordAt(const TerminalPosition &pos) const;
    TerminalMatch lineAt(const TerminalPosition &pos) const;
    void revealLine(qint64 stableLine);
    void applySearchResult(bool found, bool scroll);
    void noteUserInput();
    void restartBlink();
    // Whether the caret blinks now: focused, shown, and the child's caret visible and
    // blinking; and the area a blink repaints.
    bool caretBlinks() const;
    QRect caretRect() const;
    void sendMouseReport(QMouseEvent *event, bool pressed, bool move);
    bool reportsMouse(Qt::KeyboardModifiers modifiers) const;
    void setPrimarySelection();
    void reportColors();

    std::unique_ptr<TerminalScreen> m_screen;
    PtyProcess *m_pty = nullptr;
    TerminalRenderer m_renderer;
    QImage m_frameImage; // the grid as last drawn, in device pixels
    mutable TerminalSearch m_search;
    QScrollBar *m_scrollBar = nullptr;
    bool m_updatingScrollBar = false;

    int m_scrollOffset = 0;
    std::optional<Selection> m_selection;
    std::optional<Selection> m_pendingAnchor; // a press that becomes a selection once the pointer moves
    bool m_selecting = false;
    int m_clickCount = 0;
    QElapsedTimer m_lastClick;
    QPoint m_lastClickPos;
    Qt::MouseButton m_reportedButton = Qt::NoButton;
    double m_wheelRemainder = 0;

    QTimer m_frameTimer;
    QElapsedTimer m_sinceFrame;
    QTimer m_blinkTimer;
    bool m_blinkOn = true;
    QElapsedTimer m_blinkingSince;
    bool m_caretBlinkEnabled = true;
    bool m_focused = false;

    QElapsedTimer m_sinceResize; // from a grid change with a child running until its next output
    QTimer m_directoryTimer;
    bool m_shellReportsDirectory = false;
    QString m_lastDirectory;
    QDateTime m_lastInputAt;
};

} // namespace kavrit::platform
