#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit::sessions {

// Follows the escape-sequence structure of a child's output across chunks and tells whether a
// chunk held anything printable, whether it held more than blanks and twinkling stars (braille
// glyphs of one dot, which codex sprinkles over its input box for as long as it sits there), and
// whether it rang the bell. No decoding, no allocation.
class TerminalOutputScanner {
public:
    struct Result {
        bool printable = false;
        bool bell = false;
        bool text = false;
        bool operator==(const Result &) const = default;
    };

    Result scan(QByteArrayView chunk);

private:
    enum class State : unsigned char { normal, escape, csi, string, stringEscape };
    State state = State::normal;
};

// The last paragraph of some lines (top to bottom), up to `limit` lines, trimmed and joined
// by blanks: a child's last words.
QString lastParagraph(const QStringList &lines, qsizetype limit = 3);

namespace ANSI {
// The text without escape sequences and without control characters other than tab, line feed
// and carriage return. An unfinished sequence at the end is dropped.
QString strip(const QString &text);
} // namespace ANSI

// The confirmation the Claude CLI prints when its model is switched from inside the terminal.
namespace ClaudeModelSwitch {
std::optional<QString> detect(const QString &terminalText);   // escape sequences allowed, many lines
std::optional<QString> detectInLine(const QString &line);
std::optional<QString> identifier(const QString &label);      // "Sonnet 4.5" -> "claude-sonnet-4.5"
} // namespace ClaudeModelSwitch

// Byte prefilters the terminal view runs on every output chunk before it decodes anything.
namespace OutputPrefilter {
// "localhost:", "127.0.0.1:", "0.0.0.0:"
const QList<QByteArray> &portPatterns();
// "hit your", "usage limit", "exhausted your", "out of usage"
const QList<QByteArray> &limitPatterns();
// "model to "
const QList<QByteArray> &modelPatterns();

// Whether the chunk holds any of the patterns; false for an empty chunk or list.
bool matches(QByteArrayView chunk, const QList<QByteArray> &patterns);

// The chunk as text when it is valid UTF-8 and passes the patterns; none otherwise, so a
// candidate handler never sees replacement characters.
std::optional<QString> candidate(QByteArrayView chunk, const QList<QByteArray> &patterns);
} // namespace OutputPrefilter

// A local server port named in output ("localhost:3000"); ports up to 1023 are ignored.
std::optional<int> detectPort(const QString &text);

// The session id in a /proc/<pid>/stat line; none when it does not read.
std::optional<qint64> processSession(const QByteArray &stat);

} // namespace kavrit::sessions
