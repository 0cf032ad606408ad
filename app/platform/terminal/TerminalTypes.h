#pragma once

#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <string>
#include <vector>

namespace kavrit::platform {

// A cell colour as the program asked for it: the terminal's default, one of the 256
// palette entries, or 24-bit RGB. Palette colours stay indices so a palette change
// recolours what is already on screen.
struct TerminalColor {
    enum class Kind : quint8 { Default, Indexed, Rgb };
    Kind kind = Kind::Default;
    quint8 index = 0;       // Indexed
    quint8 red = 0, green = 0, blue = 0; // Rgb

    static TerminalColor indexed(int index);
    static TerminalColor rgb(int red, int green, int blue);
    bool isDefault() const { return kind == Kind::Default; }
    bool operator==(const TerminalColor &) const = default;
};

enum class TerminalUnderline : quint8 { None, Single, Double, Curly };

struct TerminalAttributes {
    TerminalColor foreground;
    TerminalColor background;
    bool bold = false;
    bool dim = false;
    bool italic = false;
    TerminalUnderline underline = TerminalUnderline::None;
    bool blink = false;
    bool inverse = false;
    bool strikethrough = false;
    bool concealed = false;

    bool operator==(const TerminalAttributes &) const = default;
};

// One cell of a line. A wide character (CJK, most emoji) fills two cells: the first has
// width 2 and the character, the second width 0, an empty character and the same
// attributes. A blank cell holds " ".
struct TerminalCell {
    QString character;
    int width = 1;
    TerminalAttributes attributes;

    bool operator==(const TerminalCell &) const = default;
};

// Attributes packed into 64 bits: foreground in bits 0-25, background in 26-51, the style
// flags above. The screen model and the renderer pass them around in this form.
using PackedAttributes = quint64;
PackedAttributes packAttributes(const TerminalAttributes &attributes);
TerminalAttributes unpackAttributes(PackedAttributes packed);

namespace packed {
constexpr quint64 kColorBits = 26;
constexpr quint64 kColorMask = (quint64(1) << kColorBits) - 1;
constexpr quint64 kKindDefault = 0, kKindIndexed = 1, kKindRgb = 2;
constexpr quint64 kBold = quint64(1) << 52;
constexpr quint64 kDim = quint64(1) << 53;
constexpr quint64 kItalic = quint64(1) << 54;
constexpr int kUnderlineShift = 55; // two bits
constexpr quint64 kUnderlineMask = quint64(3) << kUnderlineShift;
constexpr quint64 kBlink = quint64(1) << 57;
constexpr quint64 kInverse = quint64(1) << 58;
constexpr quint64 kStrike = quint64(1) << 59;
constexpr quint64 kConceal = quint64(1) << 60;

inline quint32 foreground(PackedAttributes a) { return quint32(a & kColorMask); }
inline quint32 background(PackedAttributes a) { return quint32((a >> kColorBits) & kColorMask); }
inline quint32 colorKind(quint32 color) { return color >> 24; }
inline PackedAttributes withBackgroundOnly(PackedAttributes a) { return a & (kColorMask << kColorBits); }
} // namespace packed

// How a character is stored in a cell: the code point, or one of these markers.
namespace cellchar {
constexpr char32_t kErased = 0;                  // never written or erased: shown as a blank
constexpr char32_t kCluster = char32_t(1) << 31; // low bits index the line's cluster table
constexpr char32_t kWide = char32_t(1) << 30;    // first half of a wide character
constexpr char32_t kContinuation = char32_t(1) << 29; // second half of a wide character
constexpr char32_t kFlags = kCluster | kWide | kContinuation;
inline char32_t base(char32_t c) { return c & ~kFlags; }
} // namespace cellchar

// A copy of one line of the screen or the scroll-back, independent of later output.
class TerminalLine {
public:
    TerminalLine() = default;

    int columns() const { return int(m_chars.size()); }
    // Whether the line runs on into the next one (the text reached the right edge and
    // wrapped), so the two read as one line of output.
    bool isWrapped() const { return m_wrapped; }
    // The characters from startColumn up to endColumn (exclusive; -1 is the end of the
    // line), without the trailing blanks when trimTrailingBlanks is set.
    QString text(bool trimTrailingBlanks = true, int startColumn = 0, int endColumn = -1) const;
    // An out-of-range column gives a blank cell.
    TerminalCell cell(int column) const;

    // Raw access for the screen model, the renderer and search.
    std::vector<char32_t> &rawChars() { return m_chars; }
    std::vector<PackedAttributes> &rawAttributes() { return m_attributes; }
    std::vector<std::u32string> &rawClusters() { return m_clusters; }
    const std::vector<char32_t> &rawChars() const { return m_chars; }
    const std::vector<PackedAttributes> &rawAttributes() const { return m_attributes; }
    const std::vector<std::u32string> &rawClusters() const { return m_clusters; }
    void setWrapped(bool wrapped) { m_wrapped = wrapped; }

    // Appends the text of a cell character (nothing for a continuation, " " for a blank).
    static void appendCellText(QString &out, char32_t c, const std::vector<std::u32string> &clusters);

private:
    std::vector<char32_t> m_chars;
    std::vector<PackedAttributes> m_attributes;
    std::vector<std::u32string> m_clusters;
    bool m_wrapped = false;
};

struct TerminalSearchOptions {
    bool caseSensitive = false;
    bool regularExpression = false;
    bool wholeWord = false;
    bool operator==(const TerminalSearchOptions &) const = default;
};

// `current` is the 1-based position of the current match among all matches from the top
// of the scroll-back (0 without a current match); both numbers stop at the limit asked for.
struct TerminalMatchSummary {
    int current = 0;
    int total = 0;
    bool operator==(const TerminalMatchSummary &) const = default;
};

enum class TerminalCursorShape { Block, Underline, Bar };
enum class TerminalMouseMode { None, Click, Drag, Move };

// Modifier bits as the key and mouse encoders take them.
enum TerminalModifier : int {
    TerminalNoModifier = 0,
    TerminalShift = 1,
    TerminalAlt = 2,
    TerminalCtrl = 4,
};

// Keys that are not text.
enum class TerminalKey {
    Enter, Tab, Backspace, Escape,
    Up, Down, Left, Right,
    Insert, Delete, Home, End, PageUp, PageDown,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Keypad0, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
    KeypadMultiply, KeypadPlus, KeypadComma, KeypadMinus, KeypadPeriod, KeypadDivide,
    KeypadEnter, KeypadEqual,
};

} // namespace kavrit::platform
