/*
 * Draws facts from a child's raw output: whether a chunk shows anything, which model was switched
 * to, which port was named. One escape-sequence machine, step(), serves both the scanner, which
 * keeps its state from chunk to chunk, and ANSI::strip, which starts afresh on each text. The
 * prefilters search undecoded bytes, so that the costlier text readers need to see only chunks
 * that hold a likely phrase. The text readers answer none when nothing fits.
 */
#include "core/sessions/TerminalOutput.h"

#include <QRegularExpression>
#include <QStringConverter>
#include <QStringDecoder>

#include <cstring>

namespace kavrit::sessions {

namespace {

constexpr char32_t kEsc = 0x1B;
constexpr char32_t kBel = 0x07;

// The characters that, after ESC, open a string running to its own terminator (DCS, SOS, OSC, PM
// and APC), unlike a CSI sequence, which ends at its first final byte.
bool opensString(char32_t c)
{
    return c == 'P' || c == 'X' || c == ']' || c == '^' || c == '_';
}

// One step of the escape-sequence machine shared by the scanner and the stripper; true when
// the input was consumed in the normal state (not part of a sequence).
template<typename State>
bool step(State &s, char32_t c)
{
    switch (s) {
    case State::normal:
        if (c == kEsc) {
            s = State::escape;
            return false;
        }
        return true;
    // Bytes 0x20 to 0x2F are intermediates and keep the sequence open: in ESC ( B the "(" stays
    // here and the "B" ends it.
    case State::escape:
        if (opensString(c))
            s = State::string;
        else if (c == '[')
            s = State::csi;
        else if (c < 0x20 || c > 0x2F)
            s = State::normal;
        return false;
    // Parameters lie below 0x40, so in ESC [ 3 1 m only the "m" returns to normal.
    case State::csi:
        if (c >= 0x40 && c <= 0x7E)
            s = State::normal;
        return false;
    // A BEL here ends the string and is consumed as part of it, so a title sequence closed by BEL
    // does not count as a ring.
    case State::string:
        if (c == kBel)
            s = State::normal;
        else if (c == kEsc)
            s = State::stringEscape;
        return false;
    case State::stringEscape:
        if (opensString(c))
            s = State::string;
        else if (c == '[')
            s = State::csi;
        else
            s = State::normal;
        return false;
    }
    return false;
}

enum class StripState { normal, escape, csi, string, stringEscape };

// The length of the twinkling star at p (U+2800 to U+28FF with at most one dot raised, three
// bytes of UTF-8), or 0.
qsizetype starLength(const unsigned char *p, qsizetype left)
{
    if (left < 3 || p[0] != 0xE2 || p[1] < 0xA0 || p[1] > 0xA3 || (p[2] & 0xC0) != 0x80)
        return 0;
    // The second byte gives the top two bits of the dot pattern and the third the low six. U+2804
    // is E2 A0 84: dots = 4, and 4 & 3 is 0, so it is a star. U+2803 gives 3 & 2 = 2, so it is
    // not. The blank U+2800 gives 0 and passes too.
    const unsigned dots = (unsigned(p[1] - 0xA0) << 6) | unsigned(p[2] & 0x3F);
    return (dots & (dots - 1)) == 0 ? 3 : 0;
}

} // namespace

TerminalOutputScanner::Result TerminalOutputScanner::scan(QByteArrayView chunk)
{
    Result result;
    // Resumes where the previous chunk stopped, so a sequence cut between two chunks is still
    // skipped whole. Chunks must therefore come in order, with one scanner for each stream.
    State s = state;
    const auto *bytes = reinterpret_cast<const unsigned char *>(chunk.data());
    const qsizetype n = chunk.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (s == State::normal) {
            // Plain text runs to the next ESC: only the flags need looking at.
            const auto *esc = static_cast<const unsigned char *>(memchr(bytes + i, kEsc, size_t(n - i)));
            const qsizetype end = esc ? esc - bytes : n;
            if (!result.bell && memchr(bytes + i, kBel, size_t(end - i)))
                result.bell = true;
            // Stopping at the first text byte loses nothing, as printable is set before text.
            // Blanks and stars set printable alone, so the search goes on past them.
            for (qsizetype k = i; !result.text && k < end; ++k) {
                if (bytes[k] < 0x20 || bytes[k] == 0x7F)
                    continue;
                result.printable = true;
                if (bytes[k] == ' ')
                    continue;
                if (const qsizetype star = starLength(bytes + k, end - k)) {
                    // The loop's own ++k steps over the star's last byte.
                    k += star - 1;
                    continue;
                }
                result.text = true;
            }
            if (!esc)
                break;
            // Moves to the ESC itself, which step() then takes as the start of a sequence.
            i = end;
        }
        const unsigned char c = bytes[i];
        if (!step(s, c))
            continue;
        if (c == kBel)
            result.bell = true;
        else if (c >= 0x20 && c != 0x7F)
            result.printable = result.text = true;
    }
    state = s;
    return result;
}

// Walks up from the bottom: blank lines below the paragraph are skipped, and the first one above
// it ends the walk. "a", "", "b", "c", "" gives "b c".
QString lastParagraph(const QStringList &lines, qsizetype limit)
{
    QStringList words;
    for (auto it = lines.crbegin(); it != lines.crend() && words.size() < limit; ++it) {
        if (it->trimmed().isEmpty()) {
            if (!words.isEmpty())
                break;
            continue;
        }
        words.prepend(it->trimmed());
    }
    return words.join(QLatin1Char(' '));
}

namespace ANSI {

QString strip(const QString &text)
{
    QString out;
    out.reserve(text.size());
    StripState s = StripState::normal;
    // Goes by code points, so a character outside the BMP is tested once and written back as its
    // surrogate pair.
    for (const char32_t c : text.toUcs4()) {
        if (!step(s, c) || !(c >= 0x20 || c == '\t' || c == '\n' || c == '\r'))
            continue;
        if (QChar::requiresSurrogates(c)) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            out.append(QChar(char16_t(c)));
        }
    }
    return out;
}

} // namespace ANSI

namespace ClaudeModelSwitch {

namespace {

bool isTrimmed(QChar c)
{
    switch (c.unicode()) {
    case ' ': case '\t': case '.': case ',': case ';': case '|':
    case 0x2502: case 0x2503: case 0x254E: case 0x2506: case 0x2551:
        return true;
    default:
        return false;
    }
}

// Cuts the label out between the marker and the next " and ": "Set model to Opus 4.1 and saved"
// leaves "Opus 4.1", which identifier() turns into "claude-opus-4.1".
std::optional<QString> fromLine(const QString &line)
{
    static const QString marker = QStringLiteral("set model to ");
    const qsizetype at = line.indexOf(marker, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    QString rest = line.mid(at + marker.size());
    const qsizetype andAt = rest.indexOf(QLatin1String(" and "), 0, Qt::CaseInsensitive);
    if (andAt >= 0)
        rest.truncate(andAt);
    return identifier(rest);
}

} // namespace

std::optional<QString> identifier(const QString &label)
{
    qsizetype begin = 0;
    qsizetype end = label.size();
    while (begin < end && isTrimmed(label.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(label.at(end - 1)))
        --end;
    const QString trimmed = label.mid(begin, end - begin);
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString lower = trimmed.toLower();
    // A full identifier passes in lower case if it has only letters, digits, "-" and "."; any
    // other falls through to the family test, which refuses it.
    if (lower.startsWith(QLatin1String("claude-"))) {
        bool plain = true;
        for (const char32_t c : lower.toUcs4()) {
            if (!(QChar::isLetterOrNumber(c) || c == '-' || c == '.')) {
                plain = false;
                break;
            }
        }
        if (plain)
            return lower;
    }
    // A family name alone or with a version is accepted, so "Opus" gives "claude-opus"; a third
    // word makes the label none.
    const QStringList pieces = trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.isEmpty() || pieces.size() > 2)
        return std::nullopt;
    static const QStringList families = {QStringLiteral("opus"), QStringLiteral("sonnet"),
                                         QStringLiteral("haiku"), QStringLiteral("fable")};
    const QString family = pieces.first().toLower();
    if (!families.contains(family))
        return std::nullopt;
    if (pieces.size() == 1)
        return QStringLiteral("claude-") + family;
    static const QRegularExpression version(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    if (!version.match(pieces.at(1)).hasMatch())
        return std::nullopt;
    return QStringLiteral("claude-") + family + QLatin1Char('-') + pieces.at(1);
}

std::optional<QString> detectInLine(const QString &line)
{
    return fromLine(line);
}

std::optional<QString> detect(const QString &terminalText)
{
    static const QRegularExpression breaks(QStringLiteral("[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    // Stripped before splitting, so colour codes inside the phrase cannot hide it. The first line
    // that yields an identifier wins.
    const QStringList lines = ANSI::strip(terminalText).split(breaks);
    for (const QString &line : lines) {
        if (auto id = fromLine(line))
            return id;
    }
    return std::nullopt;
}

} // namespace ClaudeModelSwitch

namespace OutputPrefilter {

const QList<QByteArray> &portPatterns()
{
    static const QList<QByteArray> table = {"localhost:", "127.0.0.1:", "0.0.0.0:"};
    return table;
}

const QList<QByteArray> &limitPatterns()
{
    static const QList<QByteArray> table = {"hit your", "usage limit", "exhausted your", "out of usage"};
    return table;
}

// Bytes are compared exactly, so leaving out the first word lets both "Set model to" and "set
// model to" through.
const QList<QByteArray> &modelPatterns()
{
    static const QList<QByteArray> table = {"model to "};
    return table;
}

bool matches(QByteArrayView chunk, const QList<QByteArray> &patterns)
{
    if (chunk.isEmpty())
        return false;
    for (const QByteArray &pattern : patterns) {
        // An empty pattern is skipped because memmem would find it in every chunk.
        if (!pattern.isEmpty() && chunk.size() >= pattern.size()
            && memmem(chunk.data(), size_t(chunk.size()), pattern.constData(), size_t(pattern.size())))
            return true;
    }
    return false;
}

std::optional<QString> candidate(QByteArrayView chunk, const QList<QByteArray> &patterns)
{
    if (!matches(chunk, patterns))
        return std::nullopt;
    // Stateless makes a character cut off at the chunk's end an error too, instead of being held
    // for a next call.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // decode() converts only when its result is assigned to the QString, so hasError() must be
    // asked after this line.
    QString text = decoder.decode(chunk);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace OutputPrefilter

std::optional<int> detectPort(const QString &text)
{
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("localhost:([0-9]{2,5})")),
        QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:([0-9]{2,5})")),
        QRegularExpression(QStringLiteral("0\\.0\\.0\\.0:([0-9]{2,5})")),
    };
    for (const QRegularExpression &pattern : patterns) {
        const QRegularExpressionMatch match = pattern.match(text);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const int port = match.captured(0).split(QLatin1Char(':')).last().toInt(&ok);
        if (ok && port > 1023)
            return port;
    }
    return std::nullopt;
}

std::optional<qint64> processSession(const QByteArray &stat)
{
    // The command's name may hold blanks and parentheses: the fields start after the last ')'
    // (state, parent, group, session).
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // simplified() drops the blank after the parenthesis, which would otherwise make an empty
    // first field and shift the rest. " S 1 42 40" gives 40 at index 3; with fewer fields value(3)
    // is empty and fails to convert.
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    bool ok = false;
    const qint64 session = fields.value(3).toLongLong(&ok);
    return ok ? std::optional(session) : std::nullopt;
}

} // namespace kavrit::sessions
