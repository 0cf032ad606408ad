#pragma once

#include "app/platform/terminal/TerminalHistory.h"
#include "app/platform/terminal/TerminalTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QPoint>
#include <QRgb>
#include <QString>

#include <array>
#include <climits>
#include <string>
#include <vector>

struct VTerm;
struct VTermState;

namespace kavrit::platform {

// The terminal's screen model: libvterm's state layer parses the child's output (escape
// sequences, modes, pen, cursor, scroll regions, character sets) and calls back into this
// class, which keeps the grid of the main and the alternate screen and the scroll-back in
// its own compact form. libvterm's screen layer is not used: it is several times slower.
//
// Lines are addressed by index: 0 is the oldest scroll-back line, historySize() the top
// row of the screen. A line keeps its "stable" number (droppedLines() + index) while it
// moves from the screen into the scroll-back, so positions survive scrolling.
//
// No widget and no process: the view feeds it and reads it, tests drive it directly.
class TerminalScreen {
public:
    static constexpr int kDefaultScrollbackLimit = 10000;

    struct Event {
        enum class Type { Title, Directory, Bell };
        Type type;
        QString text; // the title, or the OSC 7 text (usually a file:// URL)
        bool operator==(const Event &) const = default;
    };

    struct RenderCell {
        char32_t ch; // see cellchar
        PackedAttributes attributes;
    };

    TerminalScreen(int rows = 24, int columns = 80, int scrollbackLimit = kDefaultScrollbackLimit);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen &) = delete;
    TerminalScreen &operator=(const TerminalScreen &) = delete;

    // Parses output of the child. Replies the terminal owes the child (cursor reports,
    // device attributes) collect in the output buffer (takeOutput()).
    void feed(const char *data, size_t size);
    void feed(QByteArrayView bytes) { feed(bytes.data(), size_t(bytes.size())); }

    // Resizes without reflow. Rows that leave the top of the main screen go into the
    // scroll-back, and growing takes them back, so the cursor stays on its line.
    void resize(int rows, int columns);
    int rows() const { return m_rows; }
    int columns() const { return m_columns; }

    int scrollbackLimit() const { return m_historyLimit; }
    void setScrollbackLimit(int lines);
    int historySize() const { return m_history.size(); }
    qint64 droppedLines() const { return m_dropped; }
    int lineCount() const { return m_history.size() + m_rows; }

    TerminalLine line(int index) const;
    TerminalLine screenLine(int row) const { return line(m_history.size() + row); }
    bool isWrapped(int index) const;
    // The text of a line without copying it; columns (when given) receives the cell of
    // every UTF-16 unit appended.
    struct TextColumn {
        int column;
        int width;
    };
    void appendLineText(int index, QString &text, std::vector<TextColumn> *columns = nullptr) const;
    // The cells of a line padded to columns(), for drawing.
    void renderRow(int index, std::vector<RenderCell> &cells) const;
    const std::vector<std::u32string> &rowClusters(int index) const;

    QPoint cursor() const { return {m_cursorCol, m_cursorRow}; } // x column, y row
    bool cursorVisible() const { return m_cursorVisible; }
    bool cursorBlinking() const { return m_cursorBlink; }
    TerminalCursorShape cursorShape() const { return m_cursorShape; }
    bool isAlternateScreen() const { return m_active == &m_alternate; }
    bool isReverseVideo() const { return m_reverseVideo; }
    TerminalMouseMode mouseMode() const { return m_mouseMode; }
    QString title() const { return m_title; }

    // Input for the child, encoded for the terminal's current modes (application cursor
    // and keypad keys, mouse protocol, focus reports, bracketed paste). Each returns the
    // bytes to send; an empty result means the mode asks for nothing.
    QByteArray encodeKey(TerminalKey key, int modifiers);
    // A character typed with modifiers, as xterm sends it: Ctrl gives the C0 control where
    // one exists, Alt puts ESC in front.
    QByteArray encodeCharacter(char32_t character, int modifiers);
    QByteArray encodeMouseMove(int row, int column, int modifiers);
    // button 1 left, 2 middle, 3 right, 4/5 wheel up/down
    QByteArray encodeMouseButton(int button, bool pressed, int modifiers);
    QByteArray encodeFocus(bool focused);
    // Pasted text: line breaks become CR, and ESC and the other C0 controls but tab are
    // removed so the text cannot end a bracketed paste or act as keys; wrapped in the
    // bracketed-paste markers when the child asked for them.
    QByteArray encodePaste(const QString &text);

    // The colours OSC 10, 11 and 12 queries are answered with.
    void setReportedColors(QRgb foreground, QRgb background, QRgb cursor);

    QByteArray takeOutput();
    bool hasOutput() const { return !m_output.isEmpty(); }
    std::vector<Event> takeEvents();
    bool hasEvents() const { return !m_events.empty(); }

    // What changed since the last call: dirty rows of the screen (all of them after a
    // scroll, a resize or a switch of screens), whether the cursor moved, and how many
    // lines entered the scroll-back.
    struct Damage {
        bool all = false;
        std::vector<quint8> rows;
        bool cursor = false;
        int linesScrolledIntoHistory = 0;
        bool any() const;
    };
    Damage takeDamage();
    bool isDamaged() const { return m_damaged; }

    // Colours of the screen model; the renderer resolves them with the view's palette.
    PackedAttributes attributesOf(quint32 id) const { return m_attrTable[id]; }

private:
    struct Cell {
        char32_t ch;
        quint32 attr;
    };
    struct ScreenLine {
        // Always columns() long; cells from `used` on are blanks of `fill` whatever they
        // hold, so clearing a line touches no cell.
        std::vector<Cell> cells;
        int used = 0;
        quint32 fill = 0;
        bool wrapped = false;
        std::vector<std::u32string> clusters;
    };
    struct Grid {
        std::vector<ScreenLine> lines;
        std::vector<int> map; // row -> index into lines
        ScreenLine &row(int r) { return lines[size_t(map[size_t(r)])]; }
        const ScreenLine &row(int r) const { return lines[size_t(map[size_t(r)])]; }
    };
    enum class ScanState : quint8 { Ground, Escape, EscapeIntermediate, Csi, String, StringEscape };

    // libvterm calls back through these (defined beside the implementation).
    struct Callbacks;
    friend struct Callbacks;

    void putGlyph(const uint32_t *chars, int width, int row, int col);
    void scrollLines(Grid &grid, int top, int bottom, int count);
    void moveRect(int destRow, int destCol, int srcRow, int srcCol, int rows, int cols);
    void eraseRect(int startRow, int endRow, int startCol, int endCol);
    void onResize(int rows, int cols, int *deltaRow);
    void resizeGrid(Grid &grid, int newRows, int newCols, bool active, bool primary, int *deltaRow);

    quint32 penId() { return m_penDirty ? updatePen() : m_penId; }
    quint32 updatePen();
    // background-colour erase: blanks take the pen's background
    quint32 fillId()
    {
        if (m_penDirty)
            updatePen();
        if (m_fillDirty) {
            m_fillId = intern(packed::withBackgroundOnly(m_pen));
            m_fillDirty = false;
        }
        return m_fillId;
    }
    quint32 intern(PackedAttributes attributes);
    static size_t attributeHash(PackedAttributes attributes);
    void rebuildAttributeIndex();
    void collectAttributes();
    void clearLine(ScreenLine &line, quint32 fill);
    void ensureSize(ScreenLine &line, int size);
    void breakWideAt(ScreenLine &line, int col);
    char32_t storeCluster(ScreenLine &line, const std::u32string &cluster);
    void markRow(int row);
    void markAll();

    void pushHistory(const ScreenLine &line);
    void popHistory(ScreenLine &into);

    // Scanner running alongside libvterm for what its state layer does not keep: the dim
    // and concealed styles (SGR 2/8), saved with the cursor.
    void feedJoined(const char *data, size_t size);
    void scan(const char *data, size_t size);
    void flushTo(const char *end);
    void syncCursor();
    // Plain text: most of each run is written here, not glyph by glyph through libvterm,
    // which is told the cursor position after it. Beyond ASCII, only characters whose
    // width libvterm has already given for a glyph of their own (so never a combining mark).
    static constexpr int kMinDirectRun = 8;
    bool directTextAllowed() const;
    void writeText(const char *p, const char *end);
    const char *directEnd(const char *p, const char *end) const;
    void writeRun(const char *p, const char *end);
    int knownCharacter(const char *p, const char *end, char32_t &c, int &width) const;
    bool passAlone(const char *&p, const char *end);
    void learnWidth(char32_t c, int width);
    int learnedWidth(char32_t c) const;
    void csiDispatch(char final);
    void applySgr();
    void setModes(bool on);
    void resetForColumnMode();
    void saveCursorState();
    void restoreCursorState();
    void finishOsc(bool bel);
    void write(QByteArrayView sequence);

    int m_rows;
    int m_columns;
    VTerm *m_vt = nullptr;
    VTermState *m_state = nullptr;

    Grid m_primary;
    Grid m_alternate;
    Grid *m_active = &m_primary;

    TerminalHistory m_history;
    std::vector<TerminalHistory::Run> m_runScratch;
    std::vector<char32_t> m_charScratch;
    int m_historyLimit;
    qint64 m_dropped = 0;

    std::vector<PackedAttributes> m_attrTable;
    static constexpr quint32 kNoAttribute = UINT32_MAX;
    std::vector<quint32> m_attrSlots; // ids into m_attrTable by hash
    size_t m_collectThreshold = 4096;
    PackedAttributes m_pen = 0;   // from libvterm
    PackedAttributes m_penExtra = 0; // dim, concealed
    PackedAttributes m_savedExtra = 0;
    quint32 m_penId = 0;
    quint32 m_fillId = 0;
    bool m_penDirty = false;
    bool m_fillDirty = false; // the fill is only interned when blanks are made

    int m_cursorRow = 0;
    int m_cursorCol = 0;
    bool m_cursorVisible = true;
    bool m_cursorBlink = true;
    TerminalCursorShape m_cursorShape = TerminalCursorShape::Block;
    bool m_reverseVideo = false;
    TerminalMouseMode m_mouseMode = TerminalMouseMode::None;
    QString m_title;

    // Wrap tracking: the last glyph written, to tell an automatic wrap from a new line.
    int m_lastGlyphRow = -2;
    int m_lastGlyphEnd = 0;
    // The width of the glyph libvterm would repeat for REP (CSI b); 0 when unknown.
    int m_repeatWidth = 0;
    // Widths libvterm gave to lone non-ASCII glyphs, direct-mapped by code point.
    struct LearnedWidth {
        char32_t c = 0;
        int width = 0;
    };
    std::array<LearnedWidth, 1024> m_widths{};
    std::vector<char32_t> m_stretch; // the cells of the stretch being written
    // libvterm has been given malformed UTF-8 text. How it reads what follows depends on
    // where its writes end, so until a full reset only ASCII takes the direct path.
    bool m_malformedUtf8 = false;
    // The first bytes of a character the last read cut, and the next read joined to them.
    std::string m_carry;
    std::string m_joined;

    std::vector<quint8> m_dirty;
    bool m_allDirty = true;
    bool m_cursorDirty = true;
    bool m_damaged = true;
    int m_scrolledIntoHistory = 0;

    QByteArray m_output;
    std::vector<Event> m_events;

    // What libvterm's cursor save leaves out and xterm's keeps: the character sets and
    // their shift state, the origin and wrap modes.
    struct SavedModes {
        std::array<char, 4> designations{'B', 'B', 'B', 'B'}; // G0-G3
        quint8 gl = 0;
        quint8 gr = 1;
        bool originMode = false;
        bool autoWrap = true;
        bool operator==(const SavedModes &) const = default;
    };
    SavedModes m_modes;
    SavedModes m_savedModes;
    bool m_leftRightMarginMode = false;
    bool m_insertMode = false;
    std::array<QRgb, 3> m_reportedColors{0xffffffff, 0xff000000, 0xffffffff}; // OSC 10, 11, 12

    ScanState m_scan = ScanState::Ground;
    char m_escIntermediate = 0;
    bool m_csiPrivate = false;
    char m_csiLeader = 0;
    bool m_csiIntermediate = false;
    bool m_stringIsOsc = false;
    static constexpr int kOscHeadSize = 32;
    int m_oscLength = 0; // may exceed kOscHeadSize: the head is then cut
    char m_oscHead[kOscHeadSize] = {};
    int m_paramCount = 0;
    bool m_paramStarted = false;
    bool m_nextIsSub = false;
    static constexpr int kMaxParams = 32;
    int m_params[kMaxParams] = {};
    bool m_paramIsSub[kMaxParams] = {};
    const char *m_flushFrom = nullptr; // libvterm has been fed up to here
    const char *m_flushAt = nullptr;   // the end of the sequence being dispatched
};

} // namespace kavrit::platform
