#include "app/platform/terminal/TerminalScreen.h"

#include "core/shell/TerminalText.h"

#include <vterm.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace kavrit::platform {

namespace {

constexpr int kNoGlyph = INT_MIN;
constexpr int kMaxClusterLength = 16;
constexpr PackedAttributes kExtraMask = packed::kDim | packed::kConceal;

quint64 colorFromVTerm(const VTermColor &c, bool background)
{
    if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c))
        return 0;
    if (VTERM_COLOR_IS_INDEXED(&c))
        return (packed::kKindIndexed << 24) | c.indexed.idx;
    return (packed::kKindRgb << 24) | (quint64(c.rgb.red) << 16) | (quint64(c.rgb.green) << 8) | c.rgb.blue;
}

void setFlag(PackedAttributes &a, PackedAttributes flag, bool on)
{
    if (on)
        a |= flag;
    else
        a &= ~flag;
}

VTermKey vtermKey(TerminalKey key)
{
    switch (key) {
    case TerminalKey::Enter: return VTERM_KEY_ENTER;
    case TerminalKey::Tab: return VTERM_KEY_TAB;
    case TerminalKey::Backspace: return VTERM_KEY_BACKSPACE;
    case TerminalKey::Escape: return VTERM_KEY_ESCAPE;
    case TerminalKey::Up: return VTERM_KEY_UP;
    case TerminalKey::Down: return VTERM_KEY_DOWN;
    case TerminalKey::Left: return VTERM_KEY_LEFT;
    case TerminalKey::Right: return VTERM_KEY_RIGHT;
    case TerminalKey::Insert: return VTERM_KEY_INS;
    case TerminalKey::Delete: return VTERM_KEY_DEL;
    case TerminalKey::Home: return VTERM_KEY_HOME;
    case TerminalKey::End: return VTERM_KEY_END;
    case TerminalKey::PageUp: return VTERM_KEY_PAGEUP;
    case TerminalKey::PageDown: return VTERM_KEY_PAGEDOWN;
    case TerminalKey::Keypad0: return VTERM_KEY_KP_0;
    case TerminalKey::Keypad1: return VTERM_KEY_KP_1;
    case TerminalKey::Keypad2: return VTERM_KEY_KP_2;
    case TerminalKey::Keypad3: return VTERM_KEY_KP_3;
    case TerminalKey::Keypad4: return VTERM_KEY_KP_4;
    case TerminalKey::Keypad5: return VTERM_KEY_KP_5;
    case TerminalKey::Keypad6: return VTERM_KEY_KP_6;
    case TerminalKey::Keypad7: return VTERM_KEY_KP_7;
    case TerminalKey::Keypad8: return VTERM_KEY_KP_8;
    case TerminalKey::Keypad9: return VTERM_KEY_KP_9;
    case TerminalKey::KeypadMultiply: return VTERM_KEY_KP_MULT;
    case TerminalKey::KeypadPlus: return VTERM_KEY_KP_PLUS;
    case TerminalKey::KeypadComma: return VTERM_KEY_KP_COMMA;
    case TerminalKey::KeypadMinus: return VTERM_KEY_KP_MINUS;
    case TerminalKey::KeypadPeriod: return VTERM_KEY_KP_PERIOD;
    case TerminalKey::KeypadDivide: return VTERM_KEY_KP_DIVIDE;
    case TerminalKey::KeypadEnter: return VTERM_KEY_KP_ENTER;
    case TerminalKey::KeypadEqual: return VTERM_KEY_KP_EQUAL;
    default:
        break;
    }
    if (key >= TerminalKey::F1 && key <= TerminalKey::F12)
        return VTermKey(VTERM_KEY_FUNCTION(int(key) - int(TerminalKey::F1) + 1));
    return VTERM_KEY_NONE;
}

// The next ESC, SO or SI: the bytes the scanner acts on outside sequences. Text has few
// bytes below 0x20, so eight at a time are tested for any.
const char *findControl(const char *p, const char *end)
{
    constexpr quint64 kOnes = 0x0101010101010101ULL;
    auto wanted = [](char c) { return c == 0x1b || c == 0x0e || c == 0x0f; };
    while (end - p >= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        if (((word - kOnes * 0x20) & ~word & (kOnes * 0x80)) != 0) {
            for (int i = 0; i < 8; ++i) {
                if (wanted(p[i]))
                    return p + i;
            }
        }
        p += 8;
    }
    for (; p < end; ++p) {
        if (wanted(*p))
            return p;
    }
    return end;
}

void appendColorReply(QByteArray &out, int code, QRgb color, bool bel)
{
    // xterm's form: 16 bits a channel
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "\x1b]%d;rgb:%04x/%04x/%04x", code, qRed(color) * 257, qGreen(color) * 257,
                  qBlue(color) * 257);
    out.append(buffer);
    out.append(bel ? "\x07" : "\x1b\\");
}

} // namespace

// ---------------------------------------------------------------------------------------
// libvterm callbacks

struct TerminalScreen::Callbacks {
    static TerminalScreen *self(void *user) { return static_cast<TerminalScreen *>(user); }

    static int putglyph(VTermGlyphInfo *info, VTermPos pos, void *user)
    {
        TerminalScreen *s = self(user);
        s->m_repeatWidth = info->width;
        if (info->chars[0] != 0 && info->chars[1] == 0 && !info->dwl)
            s->learnWidth(info->chars[0], info->width);
        s->putGlyph(info->chars, info->width, pos.row, pos.col);
        return 1;
    }

    static int movecursor(VTermPos pos, VTermPos oldpos, int visible, void *user)
    {
        TerminalScreen *s = self(user);
        if (oldpos.row >= 0 && oldpos.row < s->m_rows)
            s->m_dirty[size_t(oldpos.row)] = 1;
        if (pos.row >= 0 && pos.row < s->m_rows)
            s->m_dirty[size_t(pos.row)] = 1;
        s->m_damaged = true;
        s->m_cursorRow = pos.row;
        s->m_cursorCol = pos.col;
        s->m_cursorDirty = true;
        (void)visible; // the CURSORVISIBLE property carries it
        // The cursor stays on the last glyph while a wrap is pending; any other move
        // means the next line does not continue this one.
        if (pos.row != s->m_lastGlyphRow
            || (pos.col != s->m_lastGlyphEnd - 1 && pos.col != s->m_lastGlyphEnd - 2))
            s->m_lastGlyphRow = kNoGlyph;
        return 1;
    }

    static int scrollrect(VTermRect rect, int downward, int rightward, void *user)
    {
        TerminalScreen *s = self(user);
        // Whole rows move as lines; anything narrower goes through moverect and erase.
        if (rightward != 0 || rect.start_col != 0 || rect.end_col != s->m_columns)
            return 0;
        s->scrollLines(*s->m_active, rect.start_row, rect.end_row, downward);
        return 1;
    }

    static int moverect(VTermRect dest, VTermRect src, void *user)
    {
        self(user)->moveRect(dest.start_row, dest.start_col, src.start_row, src.start_col,
                             src.end_row - src.start_row, src.end_col - src.start_col);
        return 1;
    }

    static int erase(VTermRect rect, int selective, void *user)
    {
        (void)selective;
        self(user)->eraseRect(rect.start_row, rect.end_row, rect.start_col, rect.end_col);
        return 1;
    }

    static int initpen(void *user)
    {
        TerminalScreen *s = self(user);
        s->m_pen = 0;
        s->m_penExtra = 0;
        s->m_savedExtra = 0;
        s->m_penDirty = true;
        return 1;
    }

    static int setpenattr(VTermAttr attr, VTermValue *val, void *user)
    {
        TerminalScreen *s = self(user);
        PackedAttributes &p = s->m_pen;
        switch (attr) {
        case VTERM_ATTR_BOLD: setFlag(p, packed::kBold, val->boolean); break;
        case VTERM_ATTR_UNDERLINE:
            p = (p & ~packed::kUnderlineMask)
                | (quint64(qBound(0, val->number, 3)) << packed::kUnderlineShift);
            break;
        case VTERM_ATTR_ITALIC: setFlag(p, packed::kItalic, val->boolean); break;
        case VTERM_ATTR_BLINK: setFlag(p, packed::kBlink, val->boolean); break;
        case VTERM_ATTR_REVERSE: setFlag(p, packed::kInverse, val->boolean); break;
        case VTERM_ATTR_STRIKE: setFlag(p, packed::kStrike, val->boolean); break;
        case VTERM_ATTR_FOREGROUND:
            p = (p & ~packed::kColorMask) | colorFromVTerm(val->color, false);
            break;
        case VTERM_ATTR_BACKGROUND:
            p = (p & ~(packed::kColorMask << packed::kColorBits))
                | (colorFromVTerm(val->color, true) << packed::kColorBits);
            break;
        default:
            return 1;
        }
        s->m_penDirty = true;
        return 1;
    }

    static int settermprop(VTermProp prop, VTermValue *val, void *user)
    {
        TerminalScreen *s = self(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE:
            s->m_cursorVisible = val->boolean;
            s->m_cursorDirty = true;
            s->markRow(s->m_cursorRow);
            break;
        case VTERM_PROP_CURSORBLINK:
            s->m_cursorBlink = val->boolean;
            s->m_cursorDirty = true;
            break;
        case VTERM_PROP_ALTSCREEN: {
            // libvterm erases the alternate screen right after switching to it.
            Grid *target = val->boolean ? &s->m_alternate : &s->m_primary;
            if (target != s->m_active) {
                s->m_active = target;
                s->m_lastGlyphRow = kNoGlyph;
                s->markAll();
            }
            break;
        }
        case VTERM_PROP_TITLE:
            s->m_title = QString::fromUtf8(val->string);
            s->m_events.push_back({Event::Type::Title, s->m_title});
            break;
        case VTERM_PROP_REVERSE:
            s->m_reverseVideo = val->boolean;
            s->markAll();
            break;
        case VTERM_PROP_CURSORSHAPE:
            s->m_cursorShape = val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE
                ? TerminalCursorShape::Underline
                : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? TerminalCursorShape::Bar
                                                                 : TerminalCursorShape::Block;
            s->m_cursorDirty = true;
            break;
        case VTERM_PROP_MOUSE:
            s->m_mouseMode = val->number == VTERM_PROP_MOUSE_CLICK ? TerminalMouseMode::Click
                : val->number == VTERM_PROP_MOUSE_DRAG            ? TerminalMouseMode::Drag
                : val->number == VTERM_PROP_MOUSE_MOVE            ? TerminalMouseMode::Move
                                                                  : TerminalMouseMode::None;
            break;
        default:
            break;
        }
        s->m_damaged = true;
        return 1;
    }

    static int bell(void *user)
    {
        self(user)->m_events.push_back({Event::Type::Bell, QString()});
        return 1;
    }

    static int resize(int rows, int cols, VTermPos *delta, void *user)
    {
        self(user)->onResize(rows, cols, &delta->row);
        return 1;
    }

    static int osc(const char *command, size_t length, void *user)
    {
        // OSC 7: the shell's current directory, usually file://host/path.
        if (length >= 2 && command[0] == '7' && command[1] == ';') {
            self(user)->m_events.push_back(
                {Event::Type::Directory, QString::fromUtf8(command + 2, qsizetype(length - 2))});
            return 1;
        }
        return 0;
    }

    static void output(const char *bytes, size_t length, void *user)
    {
        self(user)->m_output.append(bytes, qsizetype(length));
    }

    static const VTermStateCallbacks state;
    static const VTermParserCallbacks fallbacks;
};

const VTermStateCallbacks TerminalScreen::Callbacks::state = {
    &Callbacks::putglyph, &Callbacks::movecursor, &Callbacks::scrollrect, &Callbacks::moverect,
    &Callbacks::erase,    &Callbacks::initpen,    &Callbacks::setpenattr, &Callbacks::settermprop,
    &Callbacks::bell,     &Callbacks::resize,     nullptr,
};

const VTermParserCallbacks TerminalScreen::Callbacks::fallbacks = {
    nullptr, nullptr, nullptr, nullptr, &Callbacks::osc, nullptr, nullptr,
};

// ---------------------------------------------------------------------------------------

TerminalScreen::TerminalScreen(int rows, int columns, int scrollbackLimit)
    : m_rows(qMax(1, rows)), m_columns(qMax(1, columns)), m_historyLimit(qMax(0, scrollbackLimit))
{
    for (Grid *g : {&m_primary, &m_alternate}) {
        g->lines.resize(size_t(m_rows));
        for (ScreenLine &line : g->lines)
            line.cells.resize(size_t(m_columns));
        g->map.resize(size_t(m_rows));
        for (int r = 0; r < m_rows; ++r)
            g->map[size_t(r)] = r;
    }
    m_dirty.assign(size_t(m_rows), 0);
    m_attrTable.push_back(0);
    rebuildAttributeIndex();

    m_vt = vterm_new(m_rows, m_columns);
    vterm_set_utf8(m_vt, 1);
    vterm_output_set_callback(m_vt, &Callbacks::output, this);
    m_state = vterm_obtain_state(m_vt);
    vterm_state_set_callbacks(m_state, &Callbacks::state, this);
    vterm_state_set_unrecognised_fallbacks(m_state, &Callbacks::fallbacks, this);
    vterm_state_set_bold_highbright(m_state, 1);
    vterm_state_reset(m_state, 1);
    m_output.clear();
    m_events.clear();
}

TerminalScreen::~TerminalScreen()
{
    vterm_free(m_vt);
}

// ---------------------------------------------------------------------------------------
// Feeding and the side scanner

namespace {

// One well-formed UTF-8 character at p: its length (2 to 4), or 0.
[[gnu::always_inline]] inline int decodeUtf8(const char *p, const char *end, char32_t &c)
{
    const auto at = [&](ptrdiff_t i) { return static_cast<unsigned char>(p[i]); };
    const auto tail = [&](ptrdiff_t i) { return (at(i) & 0xc0u) == 0x80u; };
    const unsigned lead = at(0);
    const ptrdiff_t left = end - p;
    if (lead >= 0xc2 && lead <= 0xdf && left >= 2 && tail(1)) {
        c = char32_t((lead & 0x1fu) << 6 | (at(1) & 0x3fu));
        return 2;
    }
    if (lead >= 0xe0 && lead <= 0xef && left >= 3 && tail(1) && tail(2)) {
        c = char32_t((lead & 0x0fu) << 12 | (at(1) & 0x3fu) << 6 | (at(2) & 0x3fu));
        return c >= 0x800 && (c < 0xd800 || c > 0xdfff) ? 3 : 0;
    }
    if (lead >= 0xf0 && lead <= 0xf4 && left >= 4 && tail(1) && tail(2) && tail(3)) {
        c = char32_t((lead & 0x07u) << 18 | (at(1) & 0x3fu) << 12 | (at(2) & 0x3fu) << 6 | (at(3) & 0x3fu));
        return c >= 0x10000 && c <= 0x10ffff ? 4 : 0;
    }
    return 0;
}

bool printableAscii(char c)
{
    return static_cast<unsigned char>(c) - 0x20u < 0x5fu;
}


// CSI row ; column H into out (room for 32), its length.
int cursorMove(char *out, int row, int column)
{
    char *p = out;
    *p++ = 0x1b;
    *p++ = '[';
    auto number = [&p](int value) {
        char digits[12];
        int n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value > 0);
        while (n > 0)
            *p++ = digits[--n];
    };
    number(row);
    *p++ = ';';
    number(column);
    *p++ = 'H';
    return int(p - out);
}

// Whether [p, end) is ASCII and well-formed UTF-8 characters only.
bool wellFormedUtf8(const char *p, const char *end)
{
    constexpr quint64 kHigh = 0x8080808080808080ULL;
    char32_t c = 0;
    while (p < end) {
        if (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if ((word & kHigh) == 0) {
                p += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        const int n = decodeUtf8(p, end, c);
        if (n == 0)
            return false;
        p += n;
    }
    return true;
}

// The length of a UTF-8 character cut at the end of [data, data + size): its first bytes
// that are there, or 0 when the text does not end inside one.
size_t cutCharacterLength(const char *data, size_t size)
{
    const size_t lookBack = std::min<size_t>(size, 3);
    for (size_t back = 1; back <= lookBack; ++back) {
        const unsigned char c = static_cast<unsigned char>(data[size - back]);
        if ((c & 0xc0u) == 0x80u)
            continue;
        const size_t length = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
        return length > back ? back : 0;
    }
    return 0;
}

} // namespace

void TerminalScreen::feed(const char *data, size_t size)
{
    if (size == 0)
        return;
    // A read that cut a character leaves its first bytes here; they go to libvterm in one
    // write with the rest, so text from a pipe keeps the direct path.
    if (!m_carry.empty()) {
        // Up to the first line feed is enough when no sequence starts before it: libvterm
        // ends its text there whatever the writes.
        const size_t head = std::min<size_t>(size, 4096);
        const void *lineFeed = std::memchr(data, '\n', head);
        size_t joined = size;
        if (lineFeed != nullptr) {
            const size_t at = size_t(static_cast<const char *>(lineFeed) - data) + 1;
            if (std::memchr(data, 0x1b, at) == nullptr)
                joined = at;
        }
        m_joined.assign(m_carry.begin(), m_carry.end());
        m_joined.append(data, joined);
        m_carry.clear();
        feedJoined(m_joined.data(), m_joined.size());
        if (joined == size)
            return;
        data += joined;
        size -= joined;
    }
    feedJoined(data, size);
}

void TerminalScreen::feedJoined(const char *data, size_t size)
{
    const char *end = data + size;
    const size_t cut = cutCharacterLength(data, size);
    if (!m_malformedUtf8 && !wellFormedUtf8(data, end - cut))
        m_malformedUtf8 = true;
    m_flushFrom = data;
    scan(data, size - cut);
    // Only text outside any sequence waits; inside a string or a sequence the bytes are
    // libvterm's as they come.
    if (cut > 0 && m_scan == ScanState::Ground && m_flushFrom <= end - cut) {
        flushTo(end - cut);
        m_carry.assign(end - cut, end);
    } else {
        if (cut > 0 && m_scan == ScanState::Ground)
            m_malformedUtf8 = true;
        scan(end - cut, cut);
        flushTo(end);
    }
    m_flushFrom = nullptr;
    syncCursor();
}

void TerminalScreen::syncCursor()
{
    // libvterm reports no move when a sequence takes the cursor somewhere and bounds it
    // back to where it was (a restore after a resize).
    VTermPos pos;
    vterm_state_get_cursorpos(m_state, &pos);
    if (pos.row == m_cursorRow && pos.col == m_cursorCol)
        return;
    markRow(m_cursorRow);
    markRow(pos.row);
    m_cursorRow = pos.row;
    m_cursorCol = pos.col;
    m_cursorDirty = true;
}

void TerminalScreen::flushTo(const char *end)
{
    // libvterm keeps a buffer the size of the text it is given on the stack: slices.
    constexpr size_t kSlice = 16 * 1024;
    while (end > m_flushFrom) {
        const size_t n = std::min(size_t(end - m_flushFrom), kSlice);
        vterm_input_write(m_vt, m_flushFrom, n);
        m_flushFrom += n;
    }
}

// Follows the escape-sequence structure just far enough to see SGR and cursor save and
// restore. libvterm has no dim or concealed style, so those flags are kept here; when one
// changes, libvterm is fed up to the end of that sequence first so the glyphs before it
// keep the old style.
void TerminalScreen::scan(const char *p, size_t size)
{
    const char *end = p + size;
    while (p < end) {
        switch (m_scan) {
        case ScanState::Ground: {
            const char *text = p;
            p = findControl(p, end);
            if (p - text >= kMinDirectRun && directTextAllowed())
                writeText(text, p);
            if (p == end)
                return;
            const char c = *p++;
            if (c == 0x1b)
                m_scan = ScanState::Escape;
            else
                m_modes.gl = c == 0x0e ? 1 : 0;
            break;
        }
        case ScanState::Escape: {
            const unsigned char c = static_cast<unsigned char>(*p++);
            if (c == '[') {
                m_scan = ScanState::Csi;
                m_csiPrivate = false;
                m_csiLeader = 0;
                m_csiIntermediate = false;
                m_paramCount = 0;
                m_paramStarted = false;
                m_nextIsSub = false;
            } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
                m_scan = ScanState::String;
                m_stringIsOsc = c == ']';
                m_oscLength = 0;
            } else if (c == '7') {
                m_scan = ScanState::Ground;
                saveCursorState();
            } else if (c == '8') {
                m_scan = ScanState::Ground;
                flushTo(p);
                restoreCursorState();
            } else if (c == 'n' || c == 'o') {
                m_scan = ScanState::Ground;
                m_modes.gl = c == 'n' ? 2 : 3;
            } else if (c == '~' || c == '}' || c == '|') {
                m_scan = ScanState::Ground;
                m_modes.gr = c == '~' ? 1 : c == '}' ? 2 : 3;
            } else if (c == 0x0e || c == 0x0f) {
                m_modes.gl = c == 0x0e ? 1 : 0; // runs inside the sequence
            } else if (c == 0x1b) {
                // ESC ESC: start again
            } else if (c == 'c') {
                // RIS: the styles kept here go with libvterm's pen, and what it would
                // repeat is no longer known.
                m_scan = ScanState::Ground;
                flushTo(p);
                m_penExtra = 0;
                m_savedExtra = 0;
                m_penDirty = true;
                m_repeatWidth = 0;
                m_malformedUtf8 = false;
                m_modes = {};
                m_savedModes = {};
                m_leftRightMarginMode = false;
                m_insertMode = false;
            } else if (c >= 0x20 && c <= 0x2f) {
                m_scan = ScanState::EscapeIntermediate;
                m_escIntermediate = char(c);
            } else if (c < 0x20 && c != 0x18 && c != 0x1a) {
                // a C0 control inside the sequence runs and the sequence goes on
            } else {
                m_scan = ScanState::Ground;
            }
            break;
        }
        case ScanState::EscapeIntermediate: {
            const unsigned char c = static_cast<unsigned char>(*p++);
            if (c == 0x1b) {
                m_scan = ScanState::Escape;
            } else if ((c >= 0x30 && c <= 0x7e) || c == 0x18 || c == 0x1a) {
                m_scan = ScanState::Ground;
                if (const char *g = std::strchr("()*+", m_escIntermediate); g && m_escIntermediate && c >= 0x30)
                    m_modes.designations[size_t(g - "()*+")] = char(c);
                if (m_escIntermediate == '#' && c == '8') {
                    // DECALN fills the screen without changing what libvterm would
                    // repeat: from here on that is unknown.
                    flushTo(p);
                    m_repeatWidth = 0;
                }
            }
            break;
        }
        case ScanState::Csi: {
            // One loop for the whole sequence, its state in locals: floods of colour
            // sequences spend most of the scanner's time here.
            int count = m_paramCount;
            bool started = m_paramStarted;
            bool sub = m_nextIsSub;
            auto push = [&](int value) {
                if (count < kMaxParams) {
                    m_params[count] = value;
                    m_paramIsSub[count] = sub;
                    ++count;
                }
            };
            bool done = false;
            while (p < end && !done) {
                const unsigned char c = static_cast<unsigned char>(*p++);
                if (unsigned(c - '0') <= 9u) {
                    if (!started) {
                        push(0);
                        started = true;
                    }
                    int v = (count > 0 ? m_params[count - 1] : 0) * 10 + (c - '0');
                    while (p < end && unsigned(static_cast<unsigned char>(*p) - '0') <= 9u)
                        v = qMin(v * 10 + (static_cast<unsigned char>(*p++) - '0'), 99999);
                    if (count > 0)
                        m_params[count - 1] = qMin(v, 99999);
                } else if (c == ';' || c == ':') {
                    if (!started)
                        push(-1);
                    started = false;
                    // What follows a colon is a sub-parameter of the parameter before it.
                    sub = c == ':';
                } else if (c >= '<' && c <= '?') {
                    if (!m_csiPrivate)
                        m_csiLeader = char(c);
                    m_csiPrivate = true;
                } else if (c >= 0x20 && c <= 0x2f) {
                    m_csiIntermediate = true;
                } else if (c >= 0x40 && c <= 0x7e) {
                    if (!started && count > 0)
                        push(-1);
                    m_paramCount = count;
                    m_paramStarted = started;
                    m_nextIsSub = sub;
                    m_scan = ScanState::Ground;
                    m_flushAt = p;
                    csiDispatch(char(c));
                    done = true;
                } else if (c == 0x1b) {
                    m_scan = ScanState::Escape;
                    done = true;
                } else if (c == 0x18 || c == 0x1a || c >= 0x80) {
                    // libvterm drops the sequence on these too (and prints a byte >= 0x80).
                    m_scan = ScanState::Ground;
                    done = true;
                } else if (c == 0x0e || c == 0x0f) {
                    m_modes.gl = c == 0x0e ? 1 : 0;
                }
            }
            m_paramCount = count;
            m_paramStarted = started;
            m_nextIsSub = sub;
            break;
        }
        case ScanState::String: {
            while (p < end) {
                const unsigned char c = static_cast<unsigned char>(*p++);
                if (c == 0x07 || c == 0x18 || c == 0x1a) {
                    m_scan = ScanState::Ground;
                    if (c == 0x07 && m_stringIsOsc) {
                        m_flushAt = p;
                        finishOsc(true);
                    }
                    break;
                }
                if (c == 0x1b) {
                    m_scan = ScanState::StringEscape;
                    break;
                }
                if (m_stringIsOsc) {
                    if (m_oscLength < kOscHeadSize)
                        m_oscHead[m_oscLength] = char(c);
                    ++m_oscLength;
                }
            }
            break;
        }
        case ScanState::StringEscape:
            if (*p == '\\') {
                ++p;
                m_scan = ScanState::Ground;
                if (m_stringIsOsc) {
                    m_flushAt = p;
                    finishOsc(false);
                }
            } else {
                m_scan = ScanState::Escape;
            }
            break;
        }
    }
}

bool TerminalScreen::directTextAllowed() const
{
    // Where libvterm would do more than put the glyphs one after another, it does all.
    return !m_modes.originMode && !m_leftRightMarginMode && !m_insertMode
        && m_modes.designations[m_modes.gl & 3] == 'B';
}


void TerminalScreen::learnWidth(char32_t c, int width)
{
    if (c >= 0x80 && (width == 1 || width == 2))
        m_widths[c & (m_widths.size() - 1)] = LearnedWidth{c, width};
}

inline int TerminalScreen::learnedWidth(char32_t c) const
{
    const LearnedWidth &w = m_widths[c & (m_widths.size() - 1)];
    return w.c == c ? w.width : 0;
}

// [p, end) holds no ESC, SO or SI: runs of text in it (printable ASCII and bytes from
// 0x80, starting at a character's first byte) go to writeRun.
void TerminalScreen::writeText(const char *p, const char *end)
{
    auto text = [](char c) { return printableAscii(c) || static_cast<unsigned char>(c) >= 0x80; };
    auto first = [](char c) { return printableAscii(c) || static_cast<unsigned char>(c) >= 0xc0; };
    while (end - p >= kMinDirectRun) {
        while (p < end && !first(*p))
            ++p;
        const char *run = p;
        while (p < end && text(*p))
            ++p;
        if (p - run >= kMinDirectRun)
            writeRun(run, directEnd(run, p));
    }
}

// Where the direct path must end in the run [p, end). libvterm reads a write that starts
// with ASCII as ASCII up to its first other byte and then starts again, and a combining
// mark that starts again after a glyph waiting to wrap is not joined to it. So a run that
// has had other characters and meets a mark of unknown width right after ASCII ends after
// its last other character: that character and what follows go to libvterm together, read
// as the whole run would be.
const char *TerminalScreen::directEnd(const char *p, const char *end) const
{
    constexpr quint64 kHigh = 0x8080808080808080ULL;
    auto high = [](const char *q) { return static_cast<unsigned char>(*q) >= 0x80; };
    bool other = false; // a character from 0x80 came before
    for (const char *q = p; q < end;) {
        if (end - q >= 8) {
            // Eight bytes of ASCII, or eight from 0x80 not right after ASCII, hold no mark
            // after ASCII.
            quint64 word;
            std::memcpy(&word, q, 8);
            const quint64 high8 = word & kHigh;
            if (high8 == 0 || (high8 == kHigh && (q == p || high(q - 1)))) {
                other = other || high8 != 0;
                q += 8;
                continue;
            }
        }
        if (!high(q)) {
            ++q;
            continue;
        }
        if (other && q > p && !high(q - 1)) {
            char32_t character = 0;
            int width = 0;
            if (knownCharacter(q, end, character, width) == 0) {
                const char *last = q - 1;
                while (last > p && static_cast<unsigned char>(*last) < 0xc0)
                    --last;
                const int length = decodeUtf8(last, end, character);
                return last + std::max(length, 1);
            }
        }
        other = true;
        ++q;
    }
    return end;
}

// The length of the whole character at p whose width is known (printable ASCII, or a
// character libvterm gave a width of its own), with that width; 0 for anything else.
inline int TerminalScreen::knownCharacter(const char *p, const char *end, char32_t &c, int &width) const
{
    c = static_cast<unsigned char>(*p);
    width = 1;
    if (printableAscii(*p))
        return 1;
    if (m_malformedUtf8)
        return 0;
    const int n = decodeUtf8(p, end, c);
    width = n > 0 ? learnedWidth(c) : 0;
    return width > 0 ? n : 0;
}

// The first glyph of the run and the one after each stretch written here go through
// libvterm: it wraps, completes what came before (a cut UTF-8 sequence, a single shift)
// and keeps the last glyph for combining marks and REP, as if it had seen the whole run.
// A stretch ends before the last column, so libvterm never waits to wrap at its end. At
// anything else (a character of unknown width, a byte that is none) the rest of the run,
// from the glyph before it, goes to libvterm in one write.
void TerminalScreen::writeRun(const char *p, const char *end)
{
    char32_t c = 0;
    int w = 0;
    // The first glyph goes alone only when a known one follows it: a mark after it must
    // reach libvterm in the same write.
    int n = knownCharacter(p, end, c, w);
    if (n == 0 || p + n >= end || knownCharacter(p + n, end, c, w) == 0)
        return;
    // A stray byte from 0x80 before the run (one that is not in a whole UTF-8 character)
    // leaves libvterm's decoder with a replacement character still to put: the run is
    // left to it.
    for (const char *b = m_flushFrom; b < p;) {
        if (static_cast<unsigned char>(*b) < 0x80) {
            ++b;
            continue;
        }
        const int length = decodeUtf8(b, p, c);
        if (length == 0)
            return;
        b += length;
    }
    flushTo(p + n);
    p += n;
    while (p < end) {
        VTermPos pos;
        vterm_state_get_cursorpos(m_state, &pos);
        // A wide glyph libvterm put in the last two columns leaves the cursor on its first
        // half, waiting to wrap.
        const bool waiting = m_lastGlyphRow == pos.row && m_lastGlyphEnd >= m_columns;
        const int room = waiting ? 0 : m_columns - 1 - pos.col;
        if (room <= 0 || pos.row < 0 || pos.row >= m_rows) {
            if (!passAlone(p, end))
                return;
            continue;
        }
        const char *q = p;
        const char *last = p;
        int cells = 0;
        bool full = false;
        m_stretch.clear();
        while (q < end) {
            if (printableAscii(*q)) {
                if (cells + 1 > room) {
                    full = true;
                    break;
                }
                m_stretch.push_back(char32_t(static_cast<unsigned char>(*q)));
                ++cells;
                last = q++;
                continue;
            }
            n = knownCharacter(q, end, c, w);
            if (n == 0)
                break;
            if (cells + w > room) {
                full = true;
                break;
            }
            m_stretch.push_back(c | (w == 2 ? cellchar::kWide : 0));
            cells += w;
            last = q;
            q += n;
        }
        if (!full && !m_stretch.empty()) {
            cells -= (m_stretch.back() & cellchar::kWide) ? 2 : 1;
            m_stretch.pop_back();
            q = last;
        }
        if (!m_stretch.empty()) {
            const quint32 attr = penId();
            ScreenLine &line = m_active->row(pos.row);
            const int col = pos.col;
            if (col < line.used)
                breakWideAt(line, col);
            if (col + cells - 1 < line.used)
                breakWideAt(line, col + cells - 1);
            ensureSize(line, col);
            Cell *out = line.cells.data() + col;
            for (const char32_t glyph : m_stretch) {
                *out++ = Cell{glyph, attr};
                if (glyph & cellchar::kWide)
                    *out++ = Cell{cellchar::kContinuation, attr};
            }
            line.used = std::max(line.used, col + cells);
            m_dirty[size_t(pos.row)] = 1;
            m_damaged = true;
            p = q;
            m_flushFrom = p;
            char move[32];
            write(QByteArrayView(move, cursorMove(move, pos.row + 1, col + cells + 1)));
        }
        if (!full)
            return;
        // The glyph that did not fit: libvterm wraps it.
        if (!passAlone(p, end))
            return;
    }
}

// Gives libvterm the known character at p alone when one more follows it in the run;
// false when the rest of the run is to go to libvterm in one write.
bool TerminalScreen::passAlone(const char *&p, const char *end)
{
    char32_t c = 0;
    int w = 0;
    const int n = knownCharacter(p, end, c, w);
    if (n == 0 || p + n >= end || knownCharacter(p + n, end, c, w) == 0)
        return false;
    flushTo(p + n);
    p += n;
    return true;
}

void TerminalScreen::csiDispatch(char final)
{
    // (libvterm 0.1.4 ignores DECSTR, so the modes kept here stay as they are.)
    if (m_csiIntermediate)
        return;
    if (final == 'b' && !m_csiPrivate) {
        // REP: libvterm steps along the row by the width of the last glyph, so after a
        // zero-width one (a lone combining mark, U+200B) it would never stop. Such a
        // repeat adds nothing to the screen: CAN ends the sequence unperformed instead.
        flushTo(m_flushAt - 1);
        if (m_repeatWidth <= 0) {
            vterm_input_write(m_vt, "\x18", 1);
            m_flushFrom = m_flushAt;
        }
        return;
    }
    if (final == 'm' && !m_csiPrivate) {
        applySgr();
        return;
    }
    if ((final == 'h' || final == 'l') && (m_csiLeader == 0 || m_csiLeader == '?'))
        setModes(final == 'h');
}

// libvterm applies only the first mode of SM/RM and DECSET/DECRST: the sequence is
// cancelled (CAN) and each of its modes given to libvterm alone, in order.
void TerminalScreen::setModes(bool on)
{
    const bool dec = m_csiLeader == '?';
    flushTo(m_flushAt - 1);
    vterm_input_write(m_vt, "\x18", 1);
    m_flushFrom = m_flushAt;
    for (int i = 0; i < m_paramCount; ++i) {
        const int mode = m_params[i];
        if (mode < 0 || m_paramIsSub[i])
            continue;
        if (dec && mode == 3) {
            resetForColumnMode();
            continue;
        }
        if (dec && on && (mode == 1048 || mode == 1049))
            saveCursorState();
        char sequence[16];
        const int n = std::snprintf(sequence, sizeof sequence, "\x1b[%s%d%c", dec ? "?" : "", mode, on ? 'h' : 'l');
        write(QByteArrayView(sequence, n));
        if (!dec) {
            if (mode == 4)
                m_insertMode = on;
            continue;
        }
        switch (mode) {
        case 6: m_modes.originMode = on; break;
        case 7: m_modes.autoWrap = on; break;
        case 69: m_leftRightMarginMode = on; break;
        case 1048:
        case 1049:
            if (!on)
                restoreCursorState();
            break;
        default: break;
        }
    }
}

void TerminalScreen::write(QByteArrayView sequence)
{
    vterm_input_write(m_vt, sequence.data(), size_t(sequence.size()));
}

// DECCOLM: the width stays the pane's, but the screen is cleared, the margins reset and
// the cursor homed as the switch does.
void TerminalScreen::resetForColumnMode()
{
    if (m_leftRightMarginMode)
        write("\x1b[s"); // DECSLRM without parameters: the full width
    write("\x1b[r\x1b[2J\x1b[H");
}

void TerminalScreen::saveCursorState()
{
    m_savedExtra = m_penExtra;
    m_savedModes = m_modes;
}

// After libvterm has restored the position and its pen: the rest of what was saved.
void TerminalScreen::restoreCursorState()
{
    if (m_savedExtra != m_penExtra) {
        m_penExtra = m_savedExtra;
        m_penDirty = true;
    }
    const SavedModes saved = m_savedModes;
    if (saved.originMode != m_modes.originMode) {
        // DECOM homes the cursor: the position is restored again after it.
        write(saved.originMode ? "\x1b[?6h\x1b" "8" : "\x1b[?6l\x1b" "8");
    }
    if (saved.autoWrap != m_modes.autoWrap)
        write(saved.autoWrap ? "\x1b[?7h" : "\x1b[?7l");
    for (size_t g = 0; g < saved.designations.size(); ++g) {
        if (saved.designations[g] != m_modes.designations[g]) {
            const char designate[3] = {'\x1b', "()*+"[g], saved.designations[g]};
            write(QByteArrayView(designate, 3));
        }
    }
    if (saved.gl != m_modes.gl) {
        static const char *const shifts[] = {"\x0f", "\x0e", "\x1bn", "\x1bo"};
        write(shifts[saved.gl & 3]);
    }
    if (saved.gr != m_modes.gr) {
        static const char *const shifts[] = {"", "\x1b~", "\x1b}", "\x1b|"};
        write(shifts[saved.gr & 3]);
    }
    m_modes = saved;
    // libvterm restores a position saved before the screen shrank as it was, and would
    // then write outside its own rows. Any CSI makes it bound the cursor; this one (an
    // unknown mode) does nothing else.
    VTermPos pos;
    vterm_state_get_cursorpos(m_state, &pos);
    if (pos.row >= m_rows || pos.col >= m_columns)
        write("\x1b[?0h");
}

// OSC 10, 11 and 12 with "?" ask for the foreground, background and cursor colours; each
// "?" after the first asks for the next one, as in xterm. The reply ends as the query did.
void TerminalScreen::finishOsc(bool bel)
{
    const int length = qMin(m_oscLength, kOscHeadSize);
    const QByteArrayView head(m_oscHead, length);
    const qsizetype semicolon = head.indexOf(';');
    if (semicolon < 2)
        return;
    bool ok = false;
    const int code = head.first(semicolon).toInt(&ok);
    if (!ok || code < 10 || code > 12)
        return;
    std::vector<QByteArrayView> items;
    for (qsizetype from = semicolon + 1;;) {
        const qsizetype next = head.indexOf(';', from);
        items.push_back(head.sliced(from, (next < 0 ? length : next) - from));
        if (next < 0)
            break;
        from = next + 1;
    }
    if (m_oscLength > kOscHeadSize)
        items.pop_back(); // cut off
    flushTo(m_flushAt); // the replies owed before this one go first
    for (size_t i = 0; i < items.size() && code + int(i) <= 12; ++i) {
        if (items[i] == "?")
            appendColorReply(m_output, code + int(i), m_reportedColors[size_t(code - 10) + i], bel);
    }
}

void TerminalScreen::applySgr()
{
    PackedAttributes extra = m_penExtra;
    if (m_paramCount == 0)
        extra = 0;
    for (int i = 0; i < m_paramCount; ++i) {
        if (m_paramIsSub[i])
            continue;
        const int v = m_params[i] < 0 ? 0 : m_params[i];
        switch (v) {
        case 0: extra = 0; break;
        case 2: extra |= packed::kDim; break;
        case 22: extra &= ~packed::kDim; break;
        case 8: extra |= packed::kConceal; break;
        case 28: extra &= ~packed::kConceal; break;
        case 38:
        case 48:
        case 58:
            // 38;5;n and 38;2;r;g;b carry their values as plain parameters.
            if (i + 1 < m_paramCount && !m_paramIsSub[i + 1]) {
                if (m_params[i + 1] == 5)
                    i += 2;
                else if (m_params[i + 1] == 2)
                    i += 4;
            }
            break;
        default:
            break;
        }
    }
    if (extra != m_penExtra) {
        flushTo(m_flushAt);
        m_penExtra = extra;
        m_penDirty = true;
    }
}

// ---------------------------------------------------------------------------------------
// Cells and lines

quint32 TerminalScreen::intern(PackedAttributes attributes)
{
    const size_t mask = m_attrSlots.size() - 1;
    size_t slot = attributeHash(attributes) & mask;
    for (; m_attrSlots[slot] != kNoAttribute; slot = (slot + 1) & mask) {
        if (m_attrTable[m_attrSlots[slot]] == attributes)
            return m_attrSlots[slot];
    }
    const quint32 id = quint32(m_attrTable.size());
    m_attrTable.push_back(attributes);
    m_attrSlots[slot] = id;
    if (m_attrTable.size() * 2 > m_attrSlots.size())
        rebuildAttributeIndex();
    return id;
}

quint32 TerminalScreen::updatePen()
{
    // Programs that paint with ever new colours would grow the table without end: from
    // time to time it is rebuilt from what the screens still use.
    if (m_attrTable.size() >= m_collectThreshold)
        collectAttributes();
    m_penId = intern(m_pen | m_penExtra);
    m_fillDirty = true;
    m_penDirty = false;
    return m_penId;
}

size_t TerminalScreen::attributeHash(PackedAttributes attributes)
{
    return size_t((attributes * 0x9e3779b97f4a7c15ULL) >> 20);
}

// Open addressing, at most half full.
void TerminalScreen::rebuildAttributeIndex()
{
    size_t size = 64;
    while (size < m_attrTable.size() * 4)
        size *= 2;
    m_attrSlots.assign(size, kNoAttribute);
    for (quint32 id = 0; id < m_attrTable.size(); ++id) {
        size_t slot = attributeHash(m_attrTable[id]) & (size - 1);
        while (m_attrSlots[slot] != kNoAttribute)
            slot = (slot + 1) & (size - 1);
        m_attrSlots[slot] = id;
    }
}

void TerminalScreen::collectAttributes()
{
    std::vector<quint32> remap(m_attrTable.size(), UINT32_MAX);
    std::vector<PackedAttributes> table;
    table.push_back(0);
    remap[0] = 0;
    auto use = [&](quint32 &id) {
        if (remap[id] == UINT32_MAX) {
            remap[id] = quint32(table.size());
            table.push_back(m_attrTable[id]);
        }
        id = remap[id];
    };
    for (Grid *g : {&m_primary, &m_alternate}) {
        for (ScreenLine &line : g->lines) {
            use(line.fill);
            for (int i = 0; i < line.used; ++i)
                use(line.cells[size_t(i)].attr);
        }
    }
    m_attrTable.swap(table);
    rebuildAttributeIndex();
    m_collectThreshold = std::max<size_t>(4096, m_attrTable.size() * 2);
    m_penDirty = true;
}

void TerminalScreen::clearLine(ScreenLine &line, quint32 fill)
{
    line.used = 0;
    line.fill = fill;
    line.wrapped = false;
    line.clusters.clear();
}

void TerminalScreen::ensureSize(ScreenLine &line, int size)
{
    for (; line.used < size; ++line.used)
        line.cells[size_t(line.used)] = Cell{cellchar::kErased, line.fill};
}

// Before a cell is overwritten: a wide character that loses one of its halves loses both.
void TerminalScreen::breakWideAt(ScreenLine &line, int col)
{
    const int n = line.used;
    if (col < 0 || col >= n)
        return;
    Cell &cell = line.cells[size_t(col)];
    if ((cell.ch & cellchar::kContinuation) && col > 0) {
        Cell &lead = line.cells[size_t(col - 1)];
        lead.ch = cellchar::kErased;
        cell.ch = cellchar::kErased;
    } else if ((cell.ch & cellchar::kWide) && col + 1 < n) {
        line.cells[size_t(col + 1)].ch = cellchar::kErased;
        cell.ch = cellchar::kErased;
    }
}

char32_t TerminalScreen::storeCluster(ScreenLine &line, const std::u32string &cluster)
{
    if (line.clusters.size() > size_t(2 * m_columns + 8)) {
        // Overwritten clusters pile up; keep the ones still on the line.
        std::vector<std::u32string> kept;
        for (int i = 0; i < line.used; ++i) {
            Cell &cell = line.cells[size_t(i)];
            if (cell.ch & cellchar::kCluster) {
                const char32_t flags = cell.ch & (cellchar::kFlags & ~cellchar::kCluster);
                kept.push_back(std::move(line.clusters[cellchar::base(cell.ch)]));
                cell.ch = cellchar::kCluster | flags | char32_t(kept.size() - 1);
            }
        }
        line.clusters.swap(kept);
    }
    line.clusters.push_back(cluster);
    return cellchar::kCluster | char32_t(line.clusters.size() - 1);
}

void TerminalScreen::markRow(int row)
{
    if (row >= 0 && row < m_rows)
        m_dirty[size_t(row)] = 1;
    m_damaged = true;
}

void TerminalScreen::markAll()
{
    m_allDirty = true;
    m_damaged = true;
}

void TerminalScreen::putGlyph(const uint32_t *chars, int width, int row, int col)
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_columns)
        return;
    int w = width == 2 && col + 1 < m_columns ? 2 : 1;

    // A glyph at column 0 right after one that filled the line above: an automatic wrap.
    if (col == 0 && m_lastGlyphEnd >= m_columns && m_lastGlyphRow != kNoGlyph) {
        if (m_lastGlyphRow == row - 1 && row > 0)
            m_active->row(row - 1).wrapped = true;
        else if (m_lastGlyphRow == -1 && row == 0 && m_history.size() > 0)
            m_history.setWrapped(m_history.size() - 1, true);
    }
    m_lastGlyphRow = row;
    m_lastGlyphEnd = col + w;

    const quint32 attr = penId();
    ScreenLine &line = m_active->row(row);
    if (col < line.used) {
        breakWideAt(line, col);
        if (w == 2)
            breakWideAt(line, col + 1);
    } else {
        ensureSize(line, col);
    }
    line.used = std::max(line.used, col + w);

    char32_t c = chars[0];
    if (chars[1] != 0) {
        std::u32string cluster;
        for (int i = 0; i < kMaxClusterLength && chars[i] != 0; ++i)
            cluster.push_back(chars[i]);
        c = storeCluster(line, cluster);
    }
    if (w == 2) {
        line.cells[size_t(col)] = Cell{c | cellchar::kWide, attr};
        line.cells[size_t(col + 1)] = Cell{cellchar::kContinuation, attr};
    } else {
        line.cells[size_t(col)] = Cell{c, attr};
    }
    m_dirty[size_t(row)] = 1;
    m_damaged = true;
}

void TerminalScreen::scrollLines(Grid &grid, int top, int bottom, int count)
{
    top = qMax(0, top);
    bottom = qMin(m_rows, bottom);
    const int height = bottom - top;
    if (height <= 0 || count == 0)
        return;
    const quint32 fill = fillId();
    auto first = grid.map.begin() + top;
    auto last = grid.map.begin() + bottom;
    if (count > 0) {
        const int n = qMin(count, height);
        const bool toHistory = top == 0 && &grid == &m_primary;
        if (toHistory) {
            for (int i = 0; i < n; ++i)
                pushHistory(grid.row(i));
            m_scrolledIntoHistory += n;
        }
        if (n == 1) {
            // The common case, once per line of output: shift the row map by one.
            const int top0 = *first;
            std::memmove(&*first, &*first + 1, size_t(height - 1) * sizeof(int));
            *(last - 1) = top0;
        } else {
            std::rotate(first, first + n, last);
        }
        for (int r = bottom - n; r < bottom; ++r)
            clearLine(grid.row(r), fill);
        if (m_lastGlyphRow != kNoGlyph && m_lastGlyphRow >= top && m_lastGlyphRow < bottom) {
            m_lastGlyphRow -= n;
            if (m_lastGlyphRow < top && !(toHistory && m_lastGlyphRow == -1))
                m_lastGlyphRow = kNoGlyph;
        }
    } else {
        const int n = qMin(-count, height);
        std::rotate(first, last - n, last);
        for (int r = top; r < top + n; ++r)
            clearLine(grid.row(r), fill);
        if (m_lastGlyphRow != kNoGlyph && m_lastGlyphRow >= top && m_lastGlyphRow < bottom) {
            m_lastGlyphRow += n;
            if (m_lastGlyphRow >= bottom)
                m_lastGlyphRow = kNoGlyph;
        }
    }
    if (top == 0 && bottom == m_rows) {
        markAll();
    } else {
        for (int r = top; r < bottom; ++r)
            m_dirty[size_t(r)] = 1;
        m_damaged = true;
    }
}

void TerminalScreen::moveRect(int destRow, int destCol, int srcRow, int srcCol, int rows, int cols)
{
    if (rows <= 0 || cols <= 0)
        return;
    std::vector<Cell> temp;
    std::vector<std::u32string> clusters;
    auto copyRow = [&](int i) {
        const int sr = srcRow + i;
        const int dr = destRow + i;
        if (sr < 0 || sr >= m_rows || dr < 0 || dr >= m_rows)
            return;
        ScreenLine &src = m_active->row(sr);
        temp.clear();
        clusters.clear();
        for (int c = 0; c < cols; ++c) {
            const int col = srcCol + c;
            Cell cell = col < src.used ? src.cells[size_t(col)] : Cell{cellchar::kErased, src.fill};
            if (cell.ch & cellchar::kCluster) {
                const size_t index = cellchar::base(cell.ch);
                clusters.push_back(index < src.clusters.size() ? src.clusters[index] : std::u32string());
                cell.ch = (cell.ch & ~cellchar::base(cell.ch)) | char32_t(clusters.size() - 1);
            }
            temp.push_back(cell);
        }
        ScreenLine &dest = m_active->row(dr);
        const int endCol = qMin(destCol + cols, m_columns);
        ensureSize(dest, endCol);
        breakWideAt(dest, destCol);
        if (endCol < dest.used)
            breakWideAt(dest, endCol);
        for (int c = 0; destCol + c < endCol; ++c) {
            Cell cell = temp[size_t(c)];
            if (cell.ch & cellchar::kCluster) {
                const char32_t flags = cell.ch & (cellchar::kWide | cellchar::kContinuation);
                cell.ch = storeCluster(dest, clusters[cellchar::base(cell.ch)]) | flags;
            }
            dest.cells[size_t(destCol + c)] = cell;
        }
        // Halves of wide characters cut off by the edges of the rectangle become blanks.
        Cell &firstCell = dest.cells[size_t(destCol)];
        if (firstCell.ch & cellchar::kContinuation)
            firstCell.ch = cellchar::kErased;
        Cell &lastCell = dest.cells[size_t(endCol - 1)];
        if ((lastCell.ch & cellchar::kWide)
            && (endCol >= dest.used || !(dest.cells[size_t(endCol)].ch & cellchar::kContinuation)))
            lastCell.ch = cellchar::kErased;
        markRow(dr);
    };
    if (destRow > srcRow) {
        for (int i = rows - 1; i >= 0; --i)
            copyRow(i);
    } else {
        for (int i = 0; i < rows; ++i)
            copyRow(i);
    }
}

void TerminalScreen::eraseRect(int startRow, int endRow, int startCol, int endCol)
{
    const quint32 fill = fillId();
    startRow = qMax(0, startRow);
    endRow = qMin(m_rows, endRow);
    startCol = qMax(0, startCol);
    for (int r = startRow; r < endRow; ++r) {
        ScreenLine &line = m_active->row(r);
        if (startCol == 0 && endCol >= m_columns) {
            clearLine(line, fill);
        } else if (endCol >= m_columns) {
            ensureSize(line, startCol);
            if (startCol < line.used)
                breakWideAt(line, startCol);
            line.used = startCol;
            line.fill = fill;
            line.wrapped = false;
        } else {
            ensureSize(line, endCol);
            breakWideAt(line, startCol);
            if (endCol < line.used)
                breakWideAt(line, endCol);
            for (int c = startCol; c < endCol; ++c)
                line.cells[size_t(c)] = Cell{cellchar::kErased, fill};
        }
        m_dirty[size_t(r)] = 1;
    }
    m_damaged = true;
}

// ---------------------------------------------------------------------------------------
// Scroll-back

void TerminalScreen::pushHistory(const ScreenLine &line)
{
    if (m_historyLimit <= 0) {
        ++m_dropped;
        return;
    }
    if (m_history.size() >= m_historyLimit) {
        m_history.dropOldest(m_history.size() - m_historyLimit + 1);
        ++m_dropped;
    }
    // Trailing blanks of the line's own fill add nothing.
    size_t n = size_t(line.used);
    while (n > 0 && line.cells[n - 1].ch == cellchar::kErased && line.cells[n - 1].attr == line.fill)
        --n;
    m_charScratch.resize(n);
    m_runScratch.clear();
    quint32 previous = UINT32_MAX;
    for (size_t i = 0; i < n; ++i) {
        const Cell &cell = line.cells[i];
        m_charScratch[i] = cell.ch;
        if (cell.attr != previous) {
            m_runScratch.push_back(TerminalHistory::Run{int(i), m_attrTable[cell.attr]});
            previous = cell.attr;
        }
    }
    m_history.append(m_charScratch.data(), int(n), m_runScratch.data(), int(m_runScratch.size()),
                     m_attrTable[line.fill], line.wrapped,
                     line.clusters.empty() ? std::vector<std::u32string>() : line.clusters);
}

void TerminalScreen::popHistory(ScreenLine &into)
{
    const TerminalHistory::Line h = m_history.line(m_history.size() - 1);
    const size_t n = std::min(size_t(h.charCount), size_t(m_columns));
    into.cells.resize(size_t(m_columns));
    into.used = int(n);
    int run = 0;
    quint32 attr = 0;
    for (size_t i = 0; i < n; ++i) {
        while (run < h.runCount && size_t(h.runs[run].column) <= i) {
            attr = intern(h.runs[run].attributes);
            ++run;
        }
        into.cells[i] = Cell{h.chars[i], attr};
    }
    if (n > 0 && (into.cells[n - 1].ch & cellchar::kWide) && n == size_t(m_columns))
        into.cells[n - 1].ch = cellchar::kErased;
    into.fill = intern(h.fill);
    into.wrapped = h.wrapped;
    into.clusters = m_history.takeNewestClusters();
    m_history.dropNewest();
}

void TerminalScreen::setScrollbackLimit(int lines)
{
    lines = qMax(0, lines);
    if (lines == m_historyLimit)
        return;
    if (m_history.size() > lines) {
        m_dropped += m_history.size() - lines;
        m_history.dropOldest(m_history.size() - lines);
    }
    m_historyLimit = lines;
    markAll();
}

// ---------------------------------------------------------------------------------------
// Resize

void TerminalScreen::resize(int rows, int columns)
{
    rows = qMax(1, rows);
    columns = qMax(1, columns);
    if (rows == m_rows && columns == m_columns)
        return;
    vterm_set_size(m_vt, rows, columns);
}

void TerminalScreen::onResize(int rows, int cols, int *deltaRow)
{
    const bool primaryActive = m_active == &m_primary;
    resizeGrid(m_primary, rows, cols, primaryActive, true, primaryActive ? deltaRow : nullptr);
    resizeGrid(m_alternate, rows, cols, !primaryActive, false, primaryActive ? nullptr : deltaRow);
    m_rows = rows;
    m_columns = cols;
    m_dirty.assign(size_t(rows), 0);
    m_lastGlyphRow = kNoGlyph;
    markAll();
}

void TerminalScreen::resizeGrid(Grid &grid, int newRows, int newCols, bool active, bool primary, int *deltaRow)
{
    const int oldRows = int(grid.map.size());
    std::vector<ScreenLine> lines;
    lines.reserve(size_t(newRows));
    auto isBlank = [](const ScreenLine &line) {
        if (line.fill != 0)
            return false;
        return std::all_of(line.cells.begin(), line.cells.begin() + line.used, [](const Cell &c) {
            return (c.ch == cellchar::kErased || c.ch == U' ') && c.attr == 0;
        });
    };
    if (newRows < oldRows) {
        int excess = oldRows - newRows;
        int last = oldRows - 1;
        const int cursorRow = active ? m_cursorRow : -1;
        while (excess > 0 && last > cursorRow && isBlank(grid.row(last))) {
            --last;
            --excess;
        }
        // Rows above the cursor leave at the top; the cursor's own row stays, so what
        // does not fit below it is cut off at the bottom.
        if (cursorRow >= 0)
            excess = qMin(excess, cursorRow);
        for (int r = 0; r < excess; ++r) {
            if (primary) {
                pushHistory(grid.row(r));
                ++m_scrolledIntoHistory;
            }
        }
        for (int r = excess; r < excess + newRows; ++r)
            lines.push_back(std::move(grid.row(r)));
        if (deltaRow)
            *deltaRow -= excess;
    } else {
        const int grow = newRows - oldRows;
        const int pull = primary && active ? qMin(grow, m_history.size()) : 0;
        lines.resize(size_t(pull));
        for (int i = pull - 1; i >= 0; --i)
            popHistory(lines[size_t(i)]);
        for (int r = 0; r < oldRows; ++r)
            lines.push_back(std::move(grid.row(r)));
        lines.resize(size_t(newRows));
        if (deltaRow)
            *deltaRow += pull;
    }
    for (ScreenLine &line : lines) {
        line.cells.resize(size_t(newCols));
        if (line.used >= newCols) {
            line.used = newCols;
            if (line.cells[size_t(newCols - 1)].ch & cellchar::kWide)
                line.cells[size_t(newCols - 1)].ch = cellchar::kErased;
        }
    }
    grid.lines.swap(lines);
    grid.map.resize(size_t(newRows));
    for (int r = 0; r < newRows; ++r)
        grid.map[size_t(r)] = r;
}

// ---------------------------------------------------------------------------------------
// Reading

bool TerminalScreen::isWrapped(int index) const
{
    if (index < 0 || index >= lineCount())
        return false;
    if (index < m_history.size())
        return m_history.line(index).wrapped;
    return m_active->row(index - m_history.size()).wrapped;
}

void TerminalScreen::renderRow(int index, std::vector<RenderCell> &cells) const
{
    const size_t cols = size_t(m_columns);
    cells.resize(cols);
    if (index < 0 || index >= lineCount()) {
        std::fill(cells.begin(), cells.end(), RenderCell{cellchar::kErased, 0});
        return;
    }
    if (index < m_history.size()) {
        const TerminalHistory::Line h = m_history.line(index);
        const size_t n = std::min(size_t(h.charCount), cols);
        for (int r = 0; r < h.runCount; ++r) {
            const size_t from = size_t(h.runs[r].column);
            const size_t to = r + 1 < h.runCount ? std::min(size_t(h.runs[r + 1].column), n) : n;
            for (size_t i = from; i < to; ++i)
                cells[i] = RenderCell{h.chars[i], h.runs[r].attributes};
        }
        for (size_t i = n; i < cols; ++i)
            cells[i] = RenderCell{cellchar::kErased, h.fill};
        return;
    }
    const ScreenLine &line = m_active->row(index - m_history.size());
    const size_t n = std::min(size_t(line.used), cols);
    for (size_t i = 0; i < n; ++i)
        cells[i] = RenderCell{line.cells[i].ch, m_attrTable[line.cells[i].attr]};
    const PackedAttributes fill = m_attrTable[line.fill];
    for (size_t i = n; i < cols; ++i)
        cells[i] = RenderCell{cellchar::kErased, fill};
}

const std::vector<std::u32string> &TerminalScreen::rowClusters(int index) const
{
    static const std::vector<std::u32string> none;
    if (index < 0 || index >= lineCount())
        return none;
    if (index < m_history.size())
        return m_history.clusters(index);
    return m_active->row(index - m_history.size()).clusters;
}

TerminalLine TerminalScreen::line(int index) const
{
    TerminalLine out;
    if (index < 0 || index >= lineCount())
        return out;
    std::vector<RenderCell> cells;
    renderRow(index, cells);
    auto &chars = out.rawChars();
    auto &attrs = out.rawAttributes();
    chars.resize(cells.size());
    attrs.resize(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        chars[i] = cells[i].ch;
        attrs[i] = cells[i].attributes;
    }
    out.rawClusters() = rowClusters(index);
    out.setWrapped(isWrapped(index));
    return out;
}

void TerminalScreen::appendLineText(int index, QString &text, std::vector<TextColumn> *columns) const
{
    if (index < 0 || index >= lineCount())
        return;
    const std::vector<std::u32string> &clusters = rowClusters(index);
    auto add = [&](char32_t c, int col) {
        const qsizetype before = text.size();
        TerminalLine::appendCellText(text, c, clusters);
        if (columns) {
            const int width = (c & cellchar::kWide) ? 2 : 1;
            for (qsizetype i = before; i < text.size(); ++i)
                columns->push_back(TextColumn{col, width});
        }
    };
    if (index < m_history.size()) {
        const TerminalHistory::Line h = m_history.line(index);
        const int n = qMin(h.charCount, m_columns);
        for (int i = 0; i < n; ++i)
            add(h.chars[i], i);
        return;
    }
    const ScreenLine &line = m_active->row(index - m_history.size());
    const int n = qMin(line.used, m_columns);
    for (int i = 0; i < n; ++i)
        add(line.cells[size_t(i)].ch, i);
}

// ---------------------------------------------------------------------------------------
// Input for the child

QByteArray TerminalScreen::encodeKey(TerminalKey key, int modifiers)
{
    const bool alt = modifiers & TerminalAlt;
    const bool ctrl = modifiers & TerminalCtrl;
    const bool shift = modifiers & TerminalShift;
    const QByteArray esc = alt ? QByteArray("\x1b") : QByteArray();
    // The keys whose xterm form libvterm does not give.
    switch (key) {
    case TerminalKey::Enter: {
        const qsizetype before = m_output.size();
        vterm_keyboard_key(m_vt, VTERM_KEY_ENTER, VTERM_MOD_NONE); // CR, or CR LF in newline mode
        const QByteArray bytes = m_output.mid(before);
        m_output.truncate(before);
        return esc + bytes;
    }
    case TerminalKey::Tab:
        if (shift)
            return esc + QByteArray("\x1b[Z");
        return esc + QByteArray("\t");
    case TerminalKey::Backspace:
        return esc + QByteArray(ctrl ? "\x08" : "\x7f");
    case TerminalKey::Escape:
        return esc + QByteArray("\x1b");
    default:
        break;
    }
    const VTermKey vk = vtermKey(key);
    if (vk == VTERM_KEY_NONE)
        return {};
    const qsizetype before = m_output.size();
    vterm_keyboard_key(m_vt, vk, VTermModifier(modifiers & (TerminalShift | TerminalAlt | TerminalCtrl)));
    QByteArray bytes = m_output.mid(before);
    m_output.truncate(before);
    // Outside application keypad mode the keypad's Enter is the Return key.
    if (key == TerminalKey::KeypadEnter && bytes != "\x1bOM")
        return encodeKey(TerminalKey::Enter, modifiers);
    return bytes;
}

QByteArray TerminalScreen::encodeCharacter(char32_t c, int modifiers)
{
    const bool alt = modifiers & TerminalAlt;
    const bool ctrl = modifiers & TerminalCtrl;
    char32_t out = c;
    if (ctrl) {
        if (c >= U'a' && c <= U'z')
            out = c - U'a' + 1;
        else if (c >= U'A' && c <= U'Z')
            out = c - U'A' + 1;
        else {
            switch (c) {
            case U'@': case U' ': case U'2': out = 0x00; break;
            case U'[': case U'3': out = 0x1b; break;
            case U'\\': case U'4': out = 0x1c; break;
            case U']': case U'5': out = 0x1d; break;
            case U'^': case U'6': case U'~': out = 0x1e; break;
            case U'_': case U'7': case U'/': out = 0x1f; break;
            case U'8': case U'?': out = 0x7f; break;
            default: break;
            }
        }
    }
    QByteArray bytes;
    if (alt)
        bytes.append('\x1b');
    if (out == 0)
        bytes.append('\0');
    else
        bytes.append(QString::fromUcs4(&out, 1).toUtf8());
    return bytes;
}

QByteArray TerminalScreen::encodeMouseMove(int row, int column, int modifiers)
{
    if (m_mouseMode == TerminalMouseMode::None)
        return {};
    const qsizetype before = m_output.size();
    vterm_mouse_move(m_vt, qBound(0, row, m_rows - 1), qBound(0, column, m_columns - 1),
                     VTermModifier(modifiers & 7));
    const QByteArray bytes = m_output.mid(before);
    m_output.truncate(before);
    return bytes;
}

QByteArray TerminalScreen::encodeMouseButton(int button, bool pressed, int modifiers)
{
    // libvterm would report even with reporting off
    if (m_mouseMode == TerminalMouseMode::None)
        return {};
    const qsizetype before = m_output.size();
    vterm_mouse_button(m_vt, button, pressed, VTermModifier(modifiers & 7));
    const QByteArray bytes = m_output.mid(before);
    m_output.truncate(before);
    return bytes;
}

QByteArray TerminalScreen::encodeFocus(bool focused)
{
    const qsizetype before = m_output.size();
    if (focused)
        vterm_state_focus_in(m_state);
    else
        vterm_state_focus_out(m_state);
    const QByteArray bytes = m_output.mid(before);
    m_output.truncate(before);
    return bytes;
}

QByteArray TerminalScreen::encodePaste(const QString &text)
{
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString clean = TerminalText::sanitized(normalized);
    clean.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    const qsizetype before = m_output.size();
    vterm_keyboard_start_paste(m_vt);
    m_output.append(clean.toUtf8());
    vterm_keyboard_end_paste(m_vt);
    const QByteArray bytes = m_output.mid(before);
    m_output.truncate(before);
    return bytes;
}

void TerminalScreen::setReportedColors(QRgb foreground, QRgb background, QRgb cursor)
{
    m_reportedColors = {foreground, background, cursor};
}

QByteArray TerminalScreen::takeOutput()
{
    QByteArray out;
    out.swap(m_output);
    return out;
}

std::vector<TerminalScreen::Event> TerminalScreen::takeEvents()
{
    std::vector<Event> out;
    out.swap(m_events);
    return out;
}

bool TerminalScreen::Damage::any() const
{
    return all || cursor || linesScrolledIntoHistory > 0
        || std::any_of(rows.begin(), rows.end(), [](quint8 d) { return d != 0; });
}

TerminalScreen::Damage TerminalScreen::takeDamage()
{
    Damage d;
    d.all = m_allDirty;
    d.rows.assign(size_t(m_rows), 0);
    d.rows.swap(m_dirty);
    d.cursor = m_cursorDirty;
    d.linesScrolledIntoHistory = m_scrolledIntoHistory;
    m_allDirty = false;
    m_cursorDirty = false;
    m_scrolledIntoHistory = 0;
    m_damaged = false;
    return d;
}

} // namespace kavrit::platform
