/*
 * Joins a child process on a pseudo-terminal to a screen model and shows that model as a Qt
 * widget. The child's output goes through outputHook and feed into the screen; afterScreenChange
 * then returns the screen's replies, emits its events and schedules a frame, and onFrame turns the
 * collected damage into repaints. Keys, pastes, mouse and focus reports go the other way, encoded
 * as bytes and passed to inputHook. Selection and search use stable line numbers, while the scroll
 * offset counts lines up from the bottom. A hook or signal handler may delete the view, so code
 * that goes on afterwards checks a QPointer first.
 */
#include "app/platform/terminal/TerminalView.h"

#include "app/platform/ChildProcess.h"
#include "app/platform/terminal/PtyProcess.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <clocale>
#include <locale.h>

namespace kavrit::platform {

namespace {

// Ctrl+Shift gives 4 + 1 = 5. Other Qt modifiers, such as Meta and the keypad bit, are dropped.
int terminalModifiers(Qt::KeyboardModifiers m)
{
    int out = TerminalNoModifier;
    if (m & Qt::ShiftModifier)
        out |= TerminalShift;
    if (m & Qt::AltModifier)
        out |= TerminalAlt;
    if (m & Qt::ControlModifier)
        out |= TerminalCtrl;
    return out;
}

// Returns none for keys that stand for text, which keyPressEvent encodes by itself. Keypad keys
// are looked up first; one that is not in that table, such as an arrow with Num Lock off, falls
// through to the ordinary keys.
std::optional<TerminalKey> terminalKey(int key, Qt::KeyboardModifiers modifiers)
{
    const bool keypad = modifiers & Qt::KeypadModifier;
    if (keypad) {
        switch (key) {
        case Qt::Key_0: return TerminalKey::Keypad0;
        case Qt::Key_1: return TerminalKey::Keypad1;
        case Qt::Key_2: return TerminalKey::Keypad2;
        case Qt::Key_3: return TerminalKey::Keypad3;
        case Qt::Key_4: return TerminalKey::Keypad4;
        case Qt::Key_5: return TerminalKey::Keypad5;
        case Qt::Key_6: return TerminalKey::Keypad6;
        case Qt::Key_7: return TerminalKey::Keypad7;
        case Qt::Key_8: return TerminalKey::Keypad8;
        case Qt::Key_9: return TerminalKey::Keypad9;
        case Qt::Key_Asterisk: return TerminalKey::KeypadMultiply;
        case Qt::Key_Plus: return TerminalKey::KeypadPlus;
        case Qt::Key_Comma: return TerminalKey::KeypadComma;
        case Qt::Key_Minus: return TerminalKey::KeypadMinus;
        case Qt::Key_Period: return TerminalKey::KeypadPeriod;
        case Qt::Key_Slash: return TerminalKey::KeypadDivide;
        case Qt::Key_Enter: return TerminalKey::KeypadEnter;
        case Qt::Key_Equal: return TerminalKey::KeypadEqual;
        default: break;
        }
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return TerminalKey::Enter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return TerminalKey::Tab;
    case Qt::Key_Backspace: return TerminalKey::Backspace;
    case Qt::Key_Escape: return TerminalKey::Escape;
    case Qt::Key_Up: return TerminalKey::Up;
    case Qt::Key_Down: return TerminalKey::Down;
    case Qt::Key_Left: return TerminalKey::Left;
    case Qt::Key_Right: return TerminalKey::Right;
    case Qt::Key_Insert: return TerminalKey::Insert;
    case Qt::Key_Delete: return TerminalKey::Delete;
    case Qt::Key_Home: return TerminalKey::Home;
    case Qt::Key_End: return TerminalKey::End;
    case Qt::Key_PageUp: return TerminalKey::PageUp;
    case Qt::Key_PageDown: return TerminalKey::PageDown;
    default: break;
    }
    // Relies on F1 to F12 following each other in both enums: F5 is F1 + 4 on either side.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return TerminalKey(int(TerminalKey::F1) + (key - Qt::Key_F1));
    return std::nullopt;
}

// Characters that a double click keeps inside a word: paths, URLs, options.
bool isWordCharacter(const QString &c)
{
    if (c.isEmpty())
        return false;
    // The first UTF-16 unit decides. An emoji starts with a surrogate, which is above 0x7f, so it
    // counts as part of a word; a no-break space is also above 0x7f but isSpace rules it out.
    const QChar q = c.at(0);
    if (q.isLetterOrNumber() || q.isMark() || q.unicode() > 0x7f)
        return !q.isSpace();
    return QStringLiteral("-#%&+,./=?@\\_~:").contains(q);
}

// Loads the locale just to see whether that works and frees it again; the process's own locale is
// not changed.
bool localeExists(const char *name)
{
    locale_t l = ::newlocale(LC_ALL_MASK, name, locale_t(nullptr));
    if (!l)
        return false;
    ::freelocale(l);
    return true;
}

} // namespace

TerminalView::TerminalView(QWidget *parent)
    : QWidget(parent), m_screen(std::make_unique<TerminalScreen>()), m_pty(new PtyProcess(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Without tracking, Qt sends moves only while a button is held, and a child in Move mode would
    // not hear of plain pointer motion.
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);

    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(11);
    m_renderer.setFont(font);
    reportColors();

    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setCursor(Qt::ArrowCursor);
    // Using the bar leaves the keyboard focus where it was.
    m_scrollBar->setFocusPolicy(Qt::NoFocus);
    connect(m_scrollBar, &QScrollBar::valueChanged, this, &TerminalView::onScrollBarMoved);

    // Single shot: scheduleFrame asks for each frame, so an idle terminal does no frame work.
    m_frameTimer.setSingleShot(true);
    connect(&m_frameTimer, &QTimer::timeout, this, &TerminalView::onFrame);
    // scheduleFrame reads this clock before the first frame has been drawn, so it has to run from
    // the start.
    m_sinceFrame.start();
    m_blinkTimer.setInterval(kCaretBlinkMilliseconds);
    connect(&m_blinkTimer, &QTimer::timeout, this, [this] {
        // A caret the child hid or made steady shows nothing new: the clock stands until
        // it blinks again.
        if (!caretBlinks()) {
            m_blinkTimer.stop();
            m_blinkOn = true;
            return;
        }
        // After a while without restartBlink the caret stops blinking and stays shown. If it was
        // hidden at that moment, one last repaint brings it back; if it was shown, there is
        // nothing to draw.
        if (m_blinkingSince.hasExpired(kCaretBlinkTimeoutMilliseconds)) {
            m_blinkTimer.stop();
            if (m_blinkOn)
                return;
            m_blinkOn = true;
        } else {
            m_blinkOn = !m_blinkOn;
        }
        update(caretRect());
    });
    // Output starts this timer when it is not running yet, so a burst of chunks leads to one
    // directory check and not one per chunk.
    m_directoryTimer.setSingleShot(true);
    m_directoryTimer.setInterval(kDirectoryCheckMilliseconds);
    connect(&m_directoryTimer, &QTimer::timeout, this, &TerminalView::checkDirectory);

    QPointer<TerminalView> self(this);
    // The sink holds a guarded pointer because outputHook may end with the view deleted; the
    // second test of self must come before its members are read.
    m_pty->setOutputSink([self](QByteArrayView chunk) {
        if (!self)
            return;
        self->outputHook(chunk);
        if (self && !self->m_shellReportsDirectory && !self->m_directoryTimer.isActive())
            self->m_directoryTimer.start();
    });
    connect(m_pty, &PtyProcess::finished, this, &TerminalView::onProcessFinished);
    updateScrollBar();
}

TerminalView::~TerminalView() = default;

// ---------------------------------------------------------------------------------------
// The child process

QStringList TerminalView::defaultEnvironment(const QString &terminalType, bool trueColor)
{
    QStringList env;
    env << QStringLiteral("TERM=") + terminalType;
    if (trueColor)
        env << QStringLiteral("COLORTERM=truecolor");
    // Static, so the locale is probed once per process and not for each terminal.
    static const bool haveEnglish = localeExists("en_US.UTF-8");
    env << (haveEnglish ? QStringLiteral("LANG=en_US.UTF-8") : QStringLiteral("LANG=C.UTF-8"));
    for (const char *name : {"LOGNAME", "USER", "DISPLAY", "LC_CTYPE", "HOME", "PATH", "SHELL", "XAUTHORITY",
                             "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"}) {
        // A variable that is not set is left out; one that is set but empty is passed on as
        // "NAME=".
        if (qEnvironmentVariableIsSet(name))
            env << QString::fromLatin1(name) + QLatin1Char('=') + qEnvironmentVariable(name);
    }
    return ChildProcess::cleaned(env);
}

bool TerminalView::startProcess(const QString &executable, const QStringList &arguments,
                                const QStringList &environment, const QString &workingDirectory)
{
    // Brings the grid up to date first, so the child starts with the size it will be shown at and
    // needs no resize right away. A view without room passes on the grid the screen already has.
    updateGridSize();
    const int rows = m_screen->rows();
    const int cols = m_screen->columns();
    return m_pty->start(executable, arguments, environment, workingDirectory, rows, cols,
                        cols * m_renderer.cellWidth(), rows * m_renderer.cellHeight());
}

QString TerminalView::processErrorString() const
{
    return m_pty->errorString();
}

void TerminalView::setFolderFallback(const QString &folder, const QByteArray &notice)
{
    m_pty->setFolderFallback(folder, notice);
}

std::optional<int> TerminalView::processFolderError() const
{
    return m_pty->folderError();
}

bool TerminalView::isProcessRunning() const
{
    return m_pty->isRunning();
}

pid_t TerminalView::processId() const
{
    return m_pty->pid();
}

int TerminalView::ptyFileDescriptor() const
{
    return m_pty->masterFd();
}

void TerminalView::terminateProcess()
{
    m_pty->terminate();
}

void TerminalView::hangUpProcess()
{
    m_pty->hangUp();
}

void TerminalView::onProcessFinished(std::optional<int> exitCode)
{
    // There is no longer a process whose directory could be read.
    m_directoryTimer.stop();
    Q_EMIT processTerminated(exitCode);
}

// Reads the child's working directory from its /proc link, for shells that don't report it
// themselves. This is the directory of the process started here, not of a program running inside
// it. A link that can't be read gives an empty path and leaves the last known directory in place.
void TerminalView::checkDirectory()
{
    const pid_t child = m_pty->pid();
    if (m_shellReportsDirectory || !m_pty->isRunning() || child <= 0)
        return;
    const QString path = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(child)).symLinkTarget();
    if (path.isEmpty() || path == m_lastDirectory)
        return;
    // Stored before the signal, so a check that runs during a handler does not announce the same
    // path again.
    m_lastDirectory = path;
    Q_EMIT currentDirectoryChanged(path);
}

// ---------------------------------------------------------------------------------------
// Look

void TerminalView::setTerminalFont(const QFont &font)
{
    // The renderer needs the font first: updateGridSize divides by its cell size, and
    // updateGeometry makes layouts ask again for a size hint built from the same cells.
    m_renderer.setFont(font);
    updateGridSize();
    updateGeometry();
    update();
}

void TerminalView::setForegroundColor(const QColor &color)
{
    m_renderer.colors().foreground = color;
    reportColors();
    update();
}

void TerminalView::setBackgroundColor(const QColor &color)
{
    m_renderer.colors().background = color;
    reportColors();
    // The widget may claim to cover its area only with a fully opaque background. With a
    // translucent one Qt has to paint what lies behind it first.
    setAttribute(Qt::WA_OpaquePaintEvent, color.alpha() == 255);
    update();
}

void TerminalView::setCaretColor(const QColor &color)
{
    m_renderer.colors().caret = color;
    reportColors();
    update();
}

// Tells the screen the colours in use, for when it has to report them. Each setter that changes
// one of the three must call this. An invalid caret colour means that the foreground stands in for
// it.
void TerminalView::reportColors()
{
    const TerminalColors &c = m_renderer.colors();
    m_screen->setReportedColors(c.foreground.rgb(), c.background.rgb(),
                                c.caret.isValid() ? c.caret.rgb() : c.foreground.rgb());
}

void TerminalView::setSelectionColor(const QColor &color)
{
    m_renderer.colors().selection = color;
    update();
}

void TerminalView::setAnsiColors(const QList<QColor> &colors)
{
    // Takes at most the first 16 colours; a shorter list leaves the remaining entries as they are.
    // Cells hold indices, so a repaint is enough to recolour old text.
    for (qsizetype i = 0; i < colors.size() && i < 16; ++i)
        m_renderer.colors().palette[size_t(i)] = colors[i].rgb();
    update();
}

void TerminalView::setCaretBlinkEnabled(bool enabled)
{
    m_caretBlinkEnabled = enabled;
    restartBlink();
}

void TerminalView::setScrollbackLimit(int lines)
{
    m_screen->setScrollbackLimit(lines);
    // The history may have become shorter: with 200 lines left, an offset of 500 becomes 200. This
    // comes before updateScrollBar, which works out the bar's value from the offset.
    m_scrollOffset = qMin(m_scrollOffset, maxScrollOffset());
    updateScrollBar();
    update();
}

QSize TerminalView::sizeHint() const
{
    return {80 * m_renderer.cellWidth() + m_scrollBar->sizeHint().width(), 24 * m_renderer.cellHeight()};
}

// ---------------------------------------------------------------------------------------
// Input and output

void TerminalView::inputHook(QByteArrayView bytes)
{
    // Keys, pastes, mouse and focus reports and the screen's replies all pass through this hook.
    // sendBytes goes straight to the child, without the hook.
    sendBytes(bytes);
}

void TerminalView::outputHook(QByteArrayView bytes)
{
    // The first output after a resize counts as the child's redraw, so awaitsRedraw is false from
    // here on.
    m_sinceResize.invalidate();
    feed(bytes);
}

// True from a resize of a running child until its next output, but no longer than the given time:
// with 200 ms, still true after 150 and false after 250.
bool TerminalView::awaitsRedraw(int withinMs) const
{
    return m_sinceResize.isValid() && m_sinceResize.elapsed() < withinMs;
}

void TerminalView::sendBytes(QByteArrayView bytes)
{
    m_pty->write(bytes);
}

void TerminalView::sendText(const QString &text)
{
    noteUserInput();
    const QByteArray bytes = text.toUtf8();
    inputHook(bytes);
}

void TerminalView::pasteText(const QString &text)
{
    // An empty paste is not input: it neither scrolls the view nor updates the time of the last
    // input.
    if (text.isEmpty())
        return;
    noteUserInput();
    const QByteArray bytes = m_screen->encodePaste(text);
    if (!bytes.isEmpty())
        inputHook(bytes);
}

// Marks something the user typed or pasted: notes the time, returns to the live screen and shows
// the caret. Mouse and focus reports and the screen's own replies skip this, so they don't pull
// the user out of the scroll-back.
void TerminalView::noteUserInput()
{
    m_lastInputAt = QDateTime::currentDateTime();
    scrollToBottom();
    restartBlink();
}

void TerminalView::feed(QByteArrayView bytes)
{
    m_screen->feed(bytes);
    afterScreenChange();
}

// Must follow whatever may change the screen. Replies go out first, then events, and drawing is
// merely scheduled, so many chunks can share one frame.
void TerminalView::afterScreenChange()
{
    QPointer<TerminalView> self(this);
    if (m_screen->hasOutput()) {
        // The terminal's own replies (cursor position, device attributes) go the way of
        // every byte for the child.
        const QByteArray replies = m_screen->takeOutput();
        inputHook(replies);
        if (!self)
            return;
    }
    if (m_screen->hasEvents()) {
        dispatchEvents();
        if (!self)
            return;
    }
    if (m_screen->isDamaged())
        scheduleFrame();
}

void TerminalView::dispatchEvents()
{
    QPointer<TerminalView> self(this);
    for (const TerminalScreen::Event &e : m_screen->takeEvents()) {
        switch (e.type) {
        case TerminalScreen::Event::Type::Title:
            Q_EMIT titleChanged(e.text);
            break;
        case TerminalScreen::Event::Type::Directory:
            // One report from the shell turns the /proc check off: the output sink stops starting
            // the timer, and checkDirectory returns early.
            m_shellReportsDirectory = true;
            m_directoryTimer.stop();
            if (e.text != m_lastDirectory) {
                m_lastDirectory = e.text;
                Q_EMIT currentDirectoryChanged(e.text);
            }
            break;
        case TerminalScreen::Event::Type::Bell:
            break; // the bell rings nothing
        }
        // A handler may have deleted the view; the remaining events are then dropped.
        if (!self)
            return;
    }
}

// ---------------------------------------------------------------------------------------
// Frames

void TerminalView::scheduleFrame()
{
    // The pending frame will pick up this damage too.
    if (m_frameTimer.isActive())
        return;
    // Keeps frames at least one interval apart. With a 16 ms interval and 10 ms gone, the wait is
    // 6 ms; after a longer pause it is 0, so the echo of a key shows without delay.
    const qint64 wait = qMax<qint64>(0, kFrameMilliseconds - m_sinceFrame.elapsed());
    m_frameTimer.start(int(wait));
}

void TerminalView::onFrame()
{
    const TerminalScreen::Damage damage = m_screen->takeDamage();
    m_sinceFrame.restart();
    // While the user reads the scroll-back, what they look at stays where it is.
    if (m_scrollOffset > 0 && damage.linesScrolledIntoHistory > 0)
        m_scrollOffset += damage.linesScrolledIntoHistory;
    // Adding the new lines can overshoot once the history is full and drops lines at its top, and
    // on the alternate screen the maximum is 0.
    m_scrollOffset = qBound(0, m_scrollOffset, maxScrollOffset());
    updateScrollBar();
    if (damage.cursor)
        restartBlink();
    // Damage is given in screen rows, which match the rows of the view only at offset 0. An active
    // search repaints everything as well, since changed text can alter matches on other rows of a
    // wrapped line.
    if (damage.all || m_scrollOffset > 0 || m_search.isActive()) {
        update(gridRect());
        return;
    }
    const QRect grid = gridRect();
    const int ch = m_renderer.cellHeight();
    for (int r = 0; r < int(damage.rows.size()); ++r) {
        if (damage.rows[size_t(r)])
            update(QRect(grid.left(), grid.top() + r * ch, grid.width(), ch));
    }
    if (damage.cursor) {
        // Repaints the cursor's present row even when its text did not change.
        const int row = m_screen->cursor().y();
        update(QRect(grid.left(), grid.top() + row * ch, grid.width(), ch));
    }
}

QRect TerminalView::gridRect() const
{
    // isHidden, not isVisible: the grid must not change when the view is first shown.
    const int bar = m_scrollBar->isHidden() ? 0 : m_scrollBar->sizeHint().width();
    return QRect(0, 0, qMax(0, width() - bar), height());
}

// The upper bound for m_scrollOffset. The alternate screen can't be scrolled back, though the
// history still exists behind it.
int TerminalView::maxScrollOffset() const
{
    return m_screen->isAlternateScreen() ? 0 : m_screen->historySize();
}

// An index that counts the history first and then the screen. With 1000 history lines, offset 0
// gives 1000, the first screen row, and offset 10 gives 990.
int TerminalView::firstVisibleLine() const
{
    return m_screen->historySize() - m_scrollOffset;
}

void TerminalView::paintEvent(QPaintEvent *event)
{
    const QRect area = event->rect();
    const int ch = m_renderer.cellHeight();
    const int rows = m_screen->rows();
    const qreal dpr = devicePixelRatioF();
    const QSize imageSize = m_renderer.imageSize(rows, m_screen->columns(), dpr);
    // The buffer is kept between paints and replaced when the grid, the cell size or the pixel
    // ratio changes. A new image has undefined pixels, so the rows to be copied must be rendered
    // first.
    if (m_frameImage.size() != imageSize || !qFuzzyCompare(m_frameImage.devicePixelRatio(), dpr)) {
        m_frameImage = QImage(imageSize, QImage::Format_ARGB32_Premultiplied);
        m_frameImage.setDevicePixelRatio(dpr);
    }
    // The image is measured in device pixels and the widget in logical ones: at a ratio of 2, an
    // image 1600 wide covers 800.
    const QRect imageRect(QPoint(0, 0), (QSizeF(imageSize) / dpr).toSize());

    // The rows under the area are drawn into the frame buffer, which is then copied.
    const int rowBegin = qBound(0, area.top() / ch, rows);
    // bottom() is the last row of pixels inside the area, hence the + 1 for an exclusive end. With
    // cells 20 high, an area from 0 to 19 gives rows 0 to 1, which is one row.
    const int rowEnd = qBound(0, area.bottom() / ch + 1, rows);
    if (rowBegin < rowEnd) {
        TerminalRenderer::Frame frame;
        frame.screen = m_screen.get();
        frame.firstLine = firstVisibleLine();
        const QPoint cursor = m_screen->cursor();
        // Comes to cursor.y() plus the scroll offset. With 1000 history lines, offset 5 and the
        // cursor on row 22, it is 1000 + 22 - 995 = 27, below a 24-row view.
        frame.cursorRow = m_screen->historySize() + cursor.y() - frame.firstLine;
        frame.cursorColumn = cursor.x();
        frame.cursorShape = m_screen->cursorShape();
        frame.cursorFocused = m_focused;
        // A steady caret, or one in a view without focus, ignores the blink phase and is drawn
        // whenever the child shows it.
        const bool blinking = m_caretBlinkEnabled && m_focused && m_screen->cursorBlinking();
        frame.showCursor = m_screen->cursorVisible() && (!blinking || m_blinkOn);
        frame.selection = normalizedSelection();
        if (m_search.isActive()) {
            // The search speaks in stable line numbers, so the dropped lines are added to the
            // index.
            const qint64 top = m_screen->droppedLines() + frame.firstLine;
            frame.matches = m_search.matchesBetween(*m_screen, top, top + rows - 1);
            frame.currentMatch = m_search.current(*m_screen);
        }
        m_renderer.render(m_frameImage, frame, rowBegin, rowEnd);
    }

    QPainter painter(this);
    const QColor background = m_renderer.colors().background;
    // An opaque background lets the pixels be replaced instead of blended.
    if (background.alpha() == 255)
        painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QRect grid = gridRect();
    const QRect copied = area & imageRect & grid;
    if (!copied.isEmpty()) {
        const QRectF source(copied.x() * dpr, copied.y() * dpr, copied.width() * dpr, copied.height() * dpr);
        painter.drawImage(QRectF(copied), m_frameImage, source);
    }
    // Fills what the image does not cover, such as the strip at the right and bottom where no
    // whole cell fits.
    for (const QRect &rest : QRegion(area & grid).subtracted(QRegion(copied)))
        painter.fillRect(rest, background);
}

void TerminalView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateGridSize();
}

// Fits the grid to the widget and tells the screen and the child. Whatever changes the widget's
// size, the font or the visibility ends up here. A width of 806 with cells of 10 gives 80 columns
// and leaves 6 pixels over.
void TerminalView::updateGridSize()
{
    const int barWidth = m_scrollBar->sizeHint().width();
    m_scrollBar->setGeometry(width() - barWidth, 0, barWidth, height());
    const QRect grid = gridRect();
    const int cw = m_renderer.cellWidth();
    const int ch = m_renderer.cellHeight();
    // A view without room (hidden, not laid out) keeps its grid.
    if (grid.width() < cw * 2 || grid.height() < ch)
        return;
    const int cols = grid.width() / cw;
    const int rows = grid.height() / ch;
    // A change smaller than a cell stops here, so the child is not made to redraw for it.
    if (cols == m_screen->columns() && rows == m_screen->rows())
        return;
    // The screen is resized before the child is told, so the redraw that follows arrives in a grid
    // of the right size.
    m_screen->resize(rows, cols);
    m_pty->setWindowSize(rows, cols, cols * cw, rows * ch);
    // Only a running child can answer the resize with a redraw.
    if (m_pty->isRunning())
        m_sinceResize.start();
    m_scrollOffset = qMin(m_scrollOffset, maxScrollOffset());
    updateScrollBar();
    update();
    QPointer<TerminalView> self(this);
    Q_EMIT sizeChanged(cols, rows);
    // The resize itself may have left replies, events or damage in the screen.
    if (self)
        afterScreenChange();
}

void TerminalView::updateScrollBar()
{
    // Setting the range or the value makes the bar emit valueChanged. The flag keeps
    // onScrollBarMoved from writing a half-updated value back into the offset.
    m_updatingScrollBar = true;
    const int max = maxScrollOffset();
    m_scrollBar->setRange(0, max);
    m_scrollBar->setPageStep(m_screen->rows());
    // The bar counts from the top and the offset from the bottom: with a maximum of 1000 and
    // offset 10, the value is 990.
    m_scrollBar->setValue(max - m_scrollOffset);
    m_updatingScrollBar = false;
}

void TerminalView::onScrollBarMoved(int value)
{
    if (m_updatingScrollBar)
        return;
    m_scrollOffset = qBound(0, maxScrollOffset() - value, maxScrollOffset());
    update();
}

void TerminalView::scrollToBottom()
{
    if (m_scrollOffset == 0)
        return;
    m_scrollOffset = 0;
    updateScrollBar();
    update();
}

// Positive moves up into the history, negative down. Any distance is allowed, since the result is
// clamped.
void TerminalView::scrollBy(int lines)
{
    const int offset = qBound(0, m_scrollOffset + lines, maxScrollOffset());
    if (offset == m_scrollOffset)
        return;
    m_scrollOffset = offset;
    updateScrollBar();
    update();
}

// Scrolls only when the line is out of view, so stepping through nearby matches keeps the text
// still.
void TerminalView::revealLine(qint64 stableLine)
{
    const int index = int(stableLine - m_screen->droppedLines());
    const int first = firstVisibleLine();
    const int rows = m_screen->rows();
    if (index >= first && index < first + rows)
        return;
    // Centre the line where the scroll-back allows it.
    const int wantedFirst = index - rows / 2;
    // For index 500 in a 24-row view the first line should be 488; with 1000 history lines that is
    // offset 512.
    m_scrollOffset = qBound(0, m_screen->historySize() - wantedFirst, maxScrollOffset());
    updateScrollBar();
    update();
}

// ---------------------------------------------------------------------------------------
// Screen and search

std::optional<TerminalLine> TerminalView::screenLine(int row) const
{
    // Rows count from the top of the live screen, whatever the view is scrolled to.
    if (row < 0 || row >= m_screen->rows())
        return std::nullopt;
    return m_screen->screenLine(row);
}

bool TerminalView::findNext(const QString &term, const TerminalSearchOptions &options, bool scrollToResult)
{
    // Without a current match the search begins at the top of what the user sees, not at the top
    // of the history.
    const TerminalPosition from{m_screen->droppedLines() + firstVisibleLine(), 0};
    applySearchResult(m_search.findNext(*m_screen, term, options, from), scrollToResult);
    return m_search.current(*m_screen).has_value();
}

bool TerminalView::findPrevious(const QString &term, const TerminalSearchOptions &options, bool scrollToResult)
{
    // Starts one column past the last visible cell, so going backwards takes in the whole bottom
    // row.
    const TerminalPosition from{m_screen->droppedLines() + firstVisibleLine() + m_screen->rows() - 1,
                                m_screen->columns()};
    applySearchResult(m_search.findPrevious(*m_screen, term, options, from), scrollToResult);
    return m_search.current(*m_screen).has_value();
}

void TerminalView::applySearchResult(bool found, bool scroll)
{
    if (found) {
        const TerminalMatch m = *m_search.current(*m_screen);
        // The match becomes the selection, so it can be copied.
        Selection s;
        s.anchor = m.start;
        // A match ends one past its last cell, while a selection's head names that cell: a match
        // over columns 5 to 8 gets head 7. normalizedSelection adds the one again.
        s.head = {m.end.line, m.end.column - 1};
        m_selection = s;
        if (scroll)
            revealLine(m.start.line);
    } else {
        // A failed search removes the selection, including one made with the mouse.
        m_selection.reset();
    }
    update();
}

TerminalMatchSummary TerminalView::matchSummary(const QString &term, const TerminalSearchOptions &options,
                                                int limit) const
{
    return m_search.summary(*m_screen, term, options, limit);
}

void TerminalView::clearSearch()
{
    if (const auto current = m_search.current(*m_screen)) {
        // Only a selection that is still the match goes away; one the user has made since stays.
        // The comparison must come before m_search.clear(), which forgets the match.
        if (normalizedSelection() == current)
            m_selection.reset();
    }
    m_search.clear();
    update();
}

// ---------------------------------------------------------------------------------------
// Selection and clipboard

TerminalPosition TerminalView::positionAt(const QPoint &point, bool roundToNearest) const
{
    const int cw = m_renderer.cellWidth();
    const int ch = m_renderer.cellHeight();
    const int rows = m_screen->rows();
    const int cols = m_screen->columns();
    const int row = qBound(0, point.y() / ch, rows - 1);
    int col = point.x() / cw;
    // Picks the nearest edge between cells: with cells 10 wide, x = 57 lies 7 into column 5 and
    // gives 6. The result may equal the column count, one past the last cell.
    if (roundToNearest && point.x() - col * cw > cw / 2)
        ++col;
    col = qBound(0, col, cols);
    return {m_screen->droppedLines() + firstVisibleLine() + row, col};
}

// Turns anchor and head into an ordered range with an exclusive end. Each is first widened to its
// own cell, word or line, and the result spans both, so the direction of the drag doesn't matter:
// anchor column 7 and head column 3 give 3 to 8.
std::optional<TerminalMatch> TerminalView::normalizedSelection() const
{
    if (!m_selection)
        return std::nullopt;
    const Selection &s = *m_selection;
    TerminalMatch a;
    TerminalMatch b;
    switch (s.unit) {
    case SelectionUnit::Character:
        a = {s.anchor, {s.anchor.line, s.anchor.column + 1}};
        b = {s.head, {s.head.line, s.head.column + 1}};
        break;
    case SelectionUnit::Word:
        a = wordAt(s.anchor);
        b = wordAt(s.head);
        break;
    case SelectionUnit::Line:
        a = lineAt(s.anchor);
        b = lineAt(s.head);
        break;
    }
    TerminalMatch m{qMin(a.start, b.start), qMax(a.end, b.end)};
    if (s.unit == SelectionUnit::Character && s.anchor == s.head)
        return m; // one cell
    // A wide character is taken whole.
    const int endIndex = int(m.end.line - m_screen->droppedLines());
    // If the end falls between the halves of a wide character, it moves on by one: for a character
    // in columns 4 and 5, end 5 becomes 6. An end at the right edge has no cell after it to look
    // at.
    if (m.end.column > 0 && m.end.column < m_screen->columns()) {
        const TerminalLine line = m_screen->line(endIndex);
        if (line.cell(m.end.column).width == 0)
            ++m.end.column;
    }
    return m;
}

// Looks at a single row, so a word that wraps is taken up to the edge.
TerminalMatch TerminalView::wordAt(const TerminalPosition &pos) const
{
    const int index = int(pos.line - m_screen->droppedLines());
    const TerminalLine line = m_screen->line(index);
    const int cols = line.columns();
    // positionAt can return the column after the last one, which has no cell.
    int col = qBound(0, pos.column, qMax(0, cols - 1));
    // On the second half of a wide character, the first half holds the text to judge.
    if (line.cell(col).width == 0 && col > 0)
        --col;
    // A character outside any word is selected alone, with both cells if it is wide.
    if (!isWordCharacter(line.cell(col).character))
        return {{pos.line, col}, {pos.line, col + qMax(1, line.cell(col).width)}};
    int start = col;
    while (start > 0) {
        const TerminalCell prev = line.cell(start - 1);
        // Going left, the second half of a wide character comes first and is empty, so the cell
        // before it decides and both are taken in one step.
        if (prev.width == 0 && start - 2 >= 0 && isWordCharacter(line.cell(start - 2).character)) {
            start -= 2;
            continue;
        }
        if (!isWordCharacter(prev.character))
            break;
        --start;
    }
    int end = col + 1;
    while (end < cols) {
        const TerminalCell next = line.cell(end);
        // Going right, a second half belongs to a character that has already been accepted.
        if (next.width == 0 || isWordCharacter(next.character))
            ++end;
        else
            break;
    }
    return {{pos.line, start}, {pos.line, end}};
}

// Joins the rows of one wrapped line of output. A row's wrap flag says that it runs on into the
// next: if rows 10 and 11 are wrapped and 12 is not, a click on any of the three selects 10 to 12.
TerminalMatch TerminalView::lineAt(const TerminalPosition &pos) const
{
    const qint64 base = m_screen->droppedLines();
    int first = int(pos.line - base);
    while (first > 0 && m_screen->isWrapped(first - 1))
        --first;
    int last = int(pos.line - base);
    while (last + 1 < m_screen->lineCount() && m_screen->isWrapped(last))
        ++last;
    return {{base + first, 0}, {base + last, m_screen->columns()}};
}

QString TerminalView::selectedText() const
{
    const auto sel = normalizedSelection();
    if (!sel)
        return {};
    const qint64 base = m_screen->droppedLines();
    QString out;
    for (qint64 l = sel->start.line; l <= sel->end.line; ++l) {
        const int index = int(l - base);
        // Lines that have left the scroll-back since they were selected are skipped; the rest is
        // still copied.
        if (index < 0 || index >= m_screen->lineCount())
            continue;
        const TerminalLine line = m_screen->line(index);
        const int from = l == sel->start.line ? sel->start.column : 0;
        const int to = l == sel->end.line ? sel->end.column : line.columns();
        // A wrapped row joins the next without a newline and keeps its trailing blanks, which are
        // spaces within the text. Other rows lose theirs, and so does the last one.
        const bool wrapped = line.isWrapped() && l != sel->end.line;
        out += line.text(!wrapped, from, to);
        if (l != sel->end.line && !wrapped)
            out += QLatin1Char('\n');
    }
    return out;
}

void TerminalView::selectAll()
{
    const qint64 base = m_screen->droppedLines();
    // On the alternate screen the history is left out, as it can't be scrolled to there.
    const int first = m_screen->isAlternateScreen() ? m_screen->historySize() : 0;
    Selection s;
    s.anchor = {base + first, 0};
    s.head = {base + m_screen->lineCount() - 1, m_screen->columns() - 1};
    m_selection = s;
    setPrimarySelection();
    update();
}

void TerminalView::clearSelection()
{
    m_selection.reset();
    update();
}

void TerminalView::copy()
{
    const QString text = selectedText();
    // With nothing selected the clipboard keeps what it has.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void TerminalView::paste()
{
    pasteText(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
}

void TerminalView::pastePrimarySelection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Platforms without a primary selection have nothing to paste here.
    if (clipboard->supportsSelection())
        pasteText(clipboard->text(QClipboard::Selection));
}

void TerminalView::setPrimarySelection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        return;
    const QString text = selectedText();
    if (!text.isEmpty())
        clipboard->setText(text, QClipboard::Selection);
}

// ---------------------------------------------------------------------------------------
// Keyboard

bool TerminalView::event(QEvent *event)
{
    // Qt asks this before it tries shortcuts. Accepting makes the key arrive in keyPressEvent;
    // otherwise a matching shortcut may take it.
    if (event->type() == QEvent::ShortcutOverride) {
        // The terminal owns Ctrl+key and Alt+letter; Ctrl+Shift+key and Alt+digit stay
        // the program's shortcuts, and so does Ctrl+Q, which quits wherever the focus is.
        auto *key = static_cast<QKeyEvent *>(event);
        // The keypad bit is removed because the comparisons below ask for exact modifiers.
        const Qt::KeyboardModifiers m = key->modifiers() & ~Qt::KeypadModifier;
        const bool quit = m == Qt::ControlModifier && key->key() == Qt::Key_Q;
        const bool ctrlOnly =
            (m & Qt::ControlModifier) && !(m & Qt::ShiftModifier) && !(m & Qt::AltModifier) && !quit;
        const bool altLetter = m == Qt::AltModifier && key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z;
        const bool plain = m == Qt::NoModifier || m == Qt::ShiftModifier;
        const bool plainKey = plain
            && (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab
                || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
                || key->key() == Qt::Key_Delete || !key->text().isEmpty());
        if (ctrlOnly || altLetter || plainKey) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool TerminalView::focusNextPrevChild(bool)
{
    return false; // Tab belongs to the child
}

// The view's own keys come first, then the named keys, then characters with Ctrl or Alt, then
// plain text. A key that yields no bytes goes to the base class.
void TerminalView::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers qm = event->modifiers();
    const bool ctrl = qm & Qt::ControlModifier;
    const bool shift = qm & Qt::ShiftModifier;
    const int key = event->key();

    if (ctrl && shift && key == Qt::Key_C) {
        copy();
        return;
    }
    if (ctrl && shift && key == Qt::Key_V) {
        paste();
        return;
    }
    if (shift && !ctrl && key == Qt::Key_Insert) {
        pastePrimarySelection();
        return;
    }
    // The alternate screen has no scroll-back to move in, so there these keys go to the child.
    if (shift && !ctrl && !m_screen->isAlternateScreen()) {
        switch (key) {
        // One row less than a page keeps a line in common: 24 rows scroll by 23.
        case Qt::Key_PageUp: scrollBy(qMax(1, m_screen->rows() - 1)); return;
        case Qt::Key_PageDown: scrollBy(-qMax(1, m_screen->rows() - 1)); return;
        case Qt::Key_Home: scrollBy(m_screen->historySize()); return;
        case Qt::Key_End: scrollToBottom(); return;
        default: break;
        }
    }

    int mods = terminalModifiers(qm);
    QByteArray bytes;
    if (const auto k = terminalKey(key, qm)) {
        // Qt reports Shift+Tab as Backtab, and terminalKey maps both to Tab, so Shift is set here
        // to tell them apart.
        if (key == Qt::Key_Backtab)
            mods |= TerminalShift;
        bytes = m_screen->encodeKey(*k, mods);
    } else if (mods & (TerminalCtrl | TerminalAlt)) {
        const QString text = event->text();
        char32_t c = 0;
        // With Ctrl held, the event's text may be a control character, so letters are worked out
        // from the key code: Key_C becomes 'c', or 'C' with Shift. Other keys use printable text
        // if there is any, then the ASCII key code.
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            c = shift ? char32_t(key) : char32_t(key - Qt::Key_A + 'a');
        else if (!text.isEmpty() && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7f)
            c = text.toUcs4().value(0);
        else if (key >= 0x20 && key < 0x7f)
            c = char32_t(key);
        // Shift is already contained in the character, so it is not passed on as a modifier:
        // Alt+Shift+X is 'X' with Alt.
        if (c != 0)
            bytes = m_screen->encodeCharacter(c, mods & ~TerminalShift);
    } else {
        bytes = event->text().toUtf8();
    }
    // A modifier pressed on its own ends here and does not count as input, so it doesn't leave the
    // scroll-back.
    if (bytes.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    noteUserInput();
    inputHook(bytes);
}

void TerminalView::inputMethodEvent(QInputMethodEvent *event)
{
    const QString commit = event->commitString();
    // Only committed text goes to the child; text still being composed is not sent.
    if (!commit.isEmpty()) {
        noteUserInput();
        inputHook(commit.toUtf8());
    }
    event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle: {
        const QPoint c = m_screen->cursor();
        // Follows the scroll offset, so the input method's window stays by the cursor as it is
        // drawn.
        const int row = m_screen->historySize() + c.y() - firstVisibleLine();
        return QRect(c.x() * m_renderer.cellWidth(), row * m_renderer.cellHeight(), m_renderer.cellWidth(),
                     m_renderer.cellHeight());
    }
    case Qt::ImFont:
        return m_renderer.font();
    default:
        return QWidget::inputMethodQuery(query);
    }
}

// ---------------------------------------------------------------------------------------
// Mouse

bool TerminalView::reportsMouse(Qt::KeyboardModifiers modifiers) const
{
    // Shift selects even while the child reads the mouse, as in xterm.
    return m_screen->mouseMode() != TerminalMouseMode::None && !(modifiers & Qt::ShiftModifier);
}

void TerminalView::sendMouseReport(QMouseEvent *event, bool pressed, bool move)
{
    const QPoint p = event->position().toPoint();
    // Clamped because a drag can end outside the widget, and the report has to name a cell of the
    // grid.
    const int row = qBound(0, p.y() / m_renderer.cellHeight(), m_screen->rows() - 1);
    const int col = qBound(0, p.x() / m_renderer.cellWidth(), m_screen->columns() - 1);
    const int mods = terminalModifiers(event->modifiers()) & ~TerminalShift;
    // A button report takes no position of its own, so the move must come before it in the same
    // bytes.
    QByteArray bytes = m_screen->encodeMouseMove(row, col, mods);
    if (!move) {
        int button = 0;
        switch (event->button()) {
        case Qt::LeftButton: button = 1; break;
        case Qt::MiddleButton: button = 2; break;
        case Qt::RightButton: button = 3; break;
        default: break;
        }
        if (button)
            bytes += m_screen->encodeMouseButton(button, pressed, mods);
    }
    if (!bytes.isEmpty())
        inputHook(bytes);
}

void TerminalView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    if (reportsMouse(event->modifiers())) {
        // Remembering the button leaves the whole gesture to the child: the moves and the release
        // are handled as reports even if Shift is pressed halfway.
        m_reportedButton = event->button();
        sendMouseReport(event, true, false);
        event->accept();
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        pastePrimarySelection();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;

    const QPoint p = event->position().toPoint();
    const bool near = (p - m_lastClickPos).manhattanLength() <= QApplication::startDragDistance();
    // Clicks close in time and place count 1, 2, 3 and then 1 again, for character, word and line.
    if (m_lastClick.isValid() && near && m_lastClick.elapsed() <= QApplication::doubleClickInterval())
        m_clickCount = m_clickCount % 3 + 1;
    else
        m_clickCount = 1;
    m_lastClick.restart();
    m_lastClickPos = p;

    Selection s;
    s.unit = m_clickCount == 1 ? SelectionUnit::Character
        : m_clickCount == 2    ? SelectionUnit::Word
                               : SelectionUnit::Line;
    // Takes the cell under the pointer, not the nearest edge, so a double click finds the word it
    // points at.
    s.anchor = positionAt(p, false);
    s.head = s.anchor;
    m_selecting = true;
    if (s.unit == SelectionUnit::Character) {
        m_selection.reset(); // a plain click selects nothing until the pointer moves
        m_pendingAnchor = s;
    } else {
        m_selection = s;
        setPrimarySelection();
    }
    update();
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends this event in place of the second press, so it has to go through the same counting.
    mousePressEvent(event);
}

void TerminalView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_reportedButton != Qt::NoButton || (event->buttons() == Qt::NoButton && reportsMouse(event->modifiers()))) {
        const TerminalMouseMode mode = m_screen->mouseMode();
        // Moves are sent in Move mode, or in Drag mode with a button held. In the other modes the
        // event is still used up, so no selection starts from it.
        if (mode == TerminalMouseMode::Move || (mode == TerminalMouseMode::Drag && event->buttons() != Qt::NoButton))
            sendMouseReport(event, false, true);
        return;
    }
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint p = event->position().toPoint();
    // Beyond the top or bottom edge, each move event scrolls by one line.
    if (p.y() < 0)
        scrollBy(1);
    else if (p.y() >= height())
        scrollBy(-1);
    if (!m_selection && m_pendingAnchor) {
        // Ignores the small shake of a click: with a drag distance of 10, the pointer must move 6
        // pixels before anything is selected.
        if ((p - m_lastClickPos).manhattanLength() < QApplication::startDragDistance() / 2 + 1)
            return;
        m_selection = m_pendingAnchor;
    }
    if (!m_selection)
        return;
    TerminalPosition head = positionAt(p, m_selection->unit == SelectionUnit::Character);
    if (m_selection->unit == SelectionUnit::Character) {
        // The head names the last selected cell; dragging left of the anchor includes
        // the cell under the pointer.
        if (head > m_selection->anchor)
            head.column -= 1;
        // The pointer is at the left edge of a row below the anchor, so the last selected cell is
        // the end of the row above.
        if (head.column < 0) {
            head.line -= 1;
            head.column = m_screen->columns() - 1;
        }
    }
    m_selection->head = head;
    update();
}

void TerminalView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_reportedButton != Qt::NoButton) {
        // While a reported button is down, the release of another one is dropped.
        if (event->button() == m_reportedButton) {
            sendMouseReport(event, false, false);
            m_reportedButton = Qt::NoButton;
        }
        return;
    }
    if (event->button() == Qt::LeftButton && m_selecting) {
        m_selecting = false;
        m_pendingAnchor.reset();
        // A click that did not move has no selection, so the primary selection stays as it was.
        if (m_selection)
            setPrimarySelection();
    }
}

void TerminalView::wheelEvent(QWheelEvent *event)
{
    const int notches = [&] {
        // One notch is 120 units, and finer devices send parts of it. The rest is carried over:
        // two events of 60 give 0 and then 1 notch. Truncation towards zero treats both directions
        // alike.
        m_wheelRemainder += event->angleDelta().y() / 120.0;
        const int whole = int(m_wheelRemainder);
        m_wheelRemainder -= whole;
        return whole;
    }();
    event->accept();
    if (notches == 0)
        return;
    if (reportsMouse(event->modifiers())) {
        const QPoint p = event->position().toPoint();
        const int row = qBound(0, p.y() / m_renderer.cellHeight(), m_screen->rows() - 1);
        const int col = qBound(0, p.x() / m_renderer.cellWidth(), m_screen->columns() - 1);
        QByteArray bytes = m_screen->encodeMouseMove(row, col, 0);
        // The wheel is reported as presses of button 4 (up) or 5 (down), one per notch and without
        // a release.
        for (int i = 0; i < qAbs(notches); ++i)
            bytes += m_screen->encodeMouseButton(notches > 0 ? 4 : 5, true, 0);
        if (!bytes.isEmpty())
            inputHook(bytes);
        return;
    }
    if (m_screen->isAlternateScreen()) {
        // Full-screen programs without mouse support scroll with the arrow keys.
        QByteArray bytes;
        // Three arrow keys per notch, to match the three lines scrolled below.
        for (int i = 0; i < 3 * qAbs(notches); ++i)
            bytes += m_screen->encodeKey(notches > 0 ? TerminalKey::Up : TerminalKey::Down, 0);
        inputHook(bytes);
        return;
    }
    scrollBy(3 * notches);
}

// ---------------------------------------------------------------------------------------
// Focus and caret

void TerminalView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Set before restartBlink, since caretBlinks asks for the focus.
    m_focused = true;
    restartBlink();
    const QByteArray bytes = m_screen->encodeFocus(true);
    if (!bytes.isEmpty())
        inputHook(bytes);
    update();
}

void TerminalView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    m_focused = false;
    m_blinkTimer.stop();
    // The caret stays drawn while the focus is elsewhere, whatever phase it stopped in.
    m_blinkOn = true;
    const QByteArray bytes = m_screen->encodeFocus(false);
    if (!bytes.isEmpty())
        inputHook(bytes);
    update();
}

void TerminalView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateGridSize();
    // hideEvent stopped the blink timer, and caretBlinks is true only for a visible view.
    restartBlink();
}

void TerminalView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_blinkTimer.stop();
    m_frameImage = QImage(); // a hidden session keeps its screen, not its pixels
}

// Shows the caret at once and begins a full interval, so it stays solid while the user types or
// the cursor moves. It also restarts the time after which blinking ends.
void TerminalView::restartBlink()
{
    if (!m_blinkOn) {
        m_blinkOn = true;
        update(caretRect());
    }
    m_blinkingSince.start();
    if (caretBlinks())
        m_blinkTimer.start();
    else
        m_blinkTimer.stop();
}

bool TerminalView::caretBlinks() const
{
    return m_caretBlinkEnabled && m_focused && isVisible() && m_screen->cursorVisible() && m_screen->cursorBlinking();
}

QRect TerminalView::caretRect() const
{
    // The caret's cell with one on each side: on a wide glyph it spans two.
    const QPoint c = m_screen->cursor();
    const int row = m_screen->historySize() + c.y() - firstVisibleLine();
    const int cw = m_renderer.cellWidth();
    const int ch = m_renderer.cellHeight();
    const QRect grid = gridRect();
    // With cells 10 wide and the cursor in column 5, this covers 40 to 70. When the caret is
    // scrolled out of view the intersection is empty and update() does nothing.
    return QRect(grid.left() + (c.x() - 1) * cw, grid.top() + row * ch, 3 * cw, ch) & grid;
}

} // namespace kavrit::platform
