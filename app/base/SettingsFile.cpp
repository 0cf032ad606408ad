#include "app/base/SettingsFile.h"

#include "app/base/KeepAside.h"
#include "app/platform/OwnFolders.h"

#include <QDataStream>
#include <QDir>
#include <QDateTime>
#include <QFileDevice>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringEncoder>

#include <atomic>
#include <utility>
#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kavrit::SettingsFile {
namespace {

Q_LOGGING_CATEGORY(lcSettings, "kavrit.base.settings")

QMutex &observerLock()
{
    static QMutex lock;
    return lock;
}

Observer &observer()
{
    static Observer current;
    return current;
}

// Files kept aside before anyone listened: the first read of the settings comes before the
// notice board exists, and a start that lost every setting must still say so.
QList<std::pair<QString, QString>> &unheardKeptAside()
{
    static QList<std::pair<QString, QString>> reports;
    return reports;
}

// Writes of a settings file so far: flush() tells a failure Qt stopped at from one it saw.
std::atomic<quint64> &writesSeen()
{
    static std::atomic<quint64> count{0};
    return count;
}

// How the last write of this thread ended: flush() answers with it.
platform::WriteOutcome &lastOutcome()
{
    thread_local platform::WriteOutcome outcome;
    return outcome;
}

void tellWritten(const QString &path, const platform::WriteOutcome &outcome)
{
    const QMutexLocker locker(&observerLock());
    if (observer().written)
        observer().written(path, outcome);
}

// ---- writing ---------------------------------------------------------------------------------

bool isHexDigit(char16_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char hexUpper(uint nibble) { return "0123456789ABCDEF"[nibble & 0xF]; }

// Letters, digits, '_', '-' and '.' stay; '/' becomes '\'; the rest "%XX" or "%UXXXX".
void appendKey(const QString &key, QByteArray &out)
{
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        if (c == '/') {
            out += '\\';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
                   || c == '-' || c == '.') {
            out += char(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += hexUpper(c >> 4);
            out += hexUpper(c);
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hexUpper(c >> shift);
        }
    }
}

QByteArray streamed(const QVariant &value, QDataStream::Version version)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(version);
    stream << value;
    return bytes;
}

// One value as text, before escaping: plain values as their text, the rest tagged.
QString valueText(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray:
        return QStringLiteral("@ByteArray(") + QString::fromLatin1(value.toByteArray()) + u')';
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double: {
        const QString text = value.toString();
        return text.startsWith(u'@') ? u'@' + text : text;
    }
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        return QString::asprintf("@Size(%d %d)", s.width(), s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return QString::asprintf("@Point(%d %d)", p.x(), p.y());
    }
    case QMetaType::QDateTime:
        return QStringLiteral("@DateTime(") + QString::fromLatin1(streamed(value, QDataStream::Qt_5_6)) + u')';
    default:
        return QStringLiteral("@Variant(") + QString::fromLatin1(streamed(value, QDataStream::Qt_4_0)) + u')';
    }
}

// Escapes one value: C escapes, "\x.." for control characters (and for every byte of a
// tagged binary value past ASCII), UTF-8 for the rest, quoted when it holds ';', ',' or '='
// or starts or ends with a blank.
void appendValue(const QString &text, QByteArray &out)
{
    const bool binary = text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant("))
                        || text.startsWith(QLatin1String("@DateTime("));
    const qsizetype start = out.size();
    bool quoted = false;
    // After "\x.." or "\0" a hex digit would read as part of the escape.
    bool afterNumericEscape = false;
    QStringEncoder utf8(QStringEncoder::Utf8);
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == ';' || c == ',' || c == '=')
            quoted = true;
        if (afterNumericEscape && isHexDigit(c)) {
            out += "\\x" + QByteArray::number(uint(c), 16);
            continue;
        }
        afterNumericEscape = false;
        switch (c) {
        case '\0': out += "\\0"; afterNumericEscape = true; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += char(c);
            break;
        default:
            if (c <= 0x1F || (c >= 0x7F && binary)) {
                out += "\\x" + QByteArray::number(uint(c), 16);
                afterNumericEscape = true;
            } else if (c >= 0x7F) {
                out += utf8(QStringView(&qc, 1));
            } else {
                out += char(c);
            }
        }
    }
    if (quoted || (out.size() > start && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

void appendList(const QVariantList &items, QByteArray &out)
{
    // An empty list is told from a list of one empty text.
    if (items.isEmpty()) {
        out += "@Invalid()";
        return;
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i != 0)
            out += ", ";
        appendValue(valueText(items.at(i)), out);
    }
}

// ---- reading ---------------------------------------------------------------------------------

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

QString readKey(QByteArrayView raw)
{
    const QString text = QString::fromUtf8(raw);
    QString key;
    key.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (c == u'\\') {
            key += u'/';
            ++i;
            continue;
        }
        if (c != u'%' || i + 1 >= text.size()) {
            key += c;
            ++i;
            continue;
        }
        const bool wide = text.at(i + 1) == u'U';
        const qsizetype digits = wide ? 4 : 2;
        const qsizetype first = i + (wide ? 2 : 1);
        bool ok = false;
        const ushort code = first + digits <= text.size() ? QStringView(text).sliced(first, digits).toUShort(&ok, 16) : 0;
        if (!ok) {
            key += u'%';
            ++i;
            continue;
        }
        key += QChar(code);
        i = first + digits;
    }
    return key;
}

QStringList tagArguments(QStringView inner) { return inner.toString().split(u' '); }

QVariant readValue(const QString &text)
{
    if (!text.startsWith(u'@'))
        return text;
    if (text.endsWith(u')')) {
        const auto tagged = [&](QLatin1String tag) { return text.startsWith(tag); };
        const auto inner = [&](qsizetype from) { return QStringView(text).sliced(from).chopped(1); };
        if (tagged(QLatin1String("@ByteArray(")))
            return inner(11).toLatin1();
        if (tagged(QLatin1String("@String(")))
            return inner(8).toString();
        if (tagged(QLatin1String("@Variant(")) || tagged(QLatin1String("@DateTime("))) {
            const bool date = text.at(1) == u'D';
            QByteArray bytes = QStringView(text).sliced(date ? 10 : 9).toLatin1();
            QDataStream stream(&bytes, QIODevice::ReadOnly);
            stream.setVersion(date ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            QVariant value;
            stream >> value;
            return value;
        }
        if (tagged(QLatin1String("@Rect("))) {
            const QStringList a = tagArguments(inner(6));
            if (a.size() == 4)
                return QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
        } else if (tagged(QLatin1String("@Size("))) {
            const QStringList a = tagArguments(inner(6));
            if (a.size() == 2)
                return QSize(a[0].toInt(), a[1].toInt());
        } else if (tagged(QLatin1String("@Point("))) {
            const QStringList a = tagArguments(inner(7));
            if (a.size() == 2)
                return QPoint(a[0].toInt(), a[1].toInt());
        } else if (text == QLatin1String("@Invalid()")) {
            return QVariant();
        }
    }
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    return text;
}

QVariant readList(const QStringList &items)
{
    QStringList plain = items;
    for (QString &item : plain) {
        if (!item.startsWith(u'@'))
            continue;
        if (item.size() < 2 || item.at(1) != u'@') {
            // A tagged item: every item is read as a value of its own.
            QVariantList values;
            for (const QString &each : items)
                values.append(readValue(each));
            return values;
        }
        item.remove(0, 1);
    }
    return plain;
}

void chopBlanks(QString &text, qsizetype limit)
{
    while (text.size() > limit && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
}

// The text right of '=': escapes undone, quotes kept together, unquoted commas make a list.
QVariant unescape(QByteArrayView raw)
{
    static constexpr char named[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'},
                                        {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    QString current;
    QStringList items;
    bool isList = false;
    bool inQuotes = false;
    bool currentQuoted = false;
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < raw.size() && (raw.at(i) == ' ' || raw.at(i) == '\t'))
            ++i;
    };
    skipBlanks();
    // Blanks an escape made are not trailing blanks.
    qsizetype keep = 0;
    while (i < raw.size()) {
        const char c = raw.at(i);
        if (c == '\\') {
            if (++i >= raw.size())
                break;
            const char e = raw.at(i++);
            bool done = false;
            for (const auto &pair : named) {
                if (e == pair[0]) {
                    current += QLatin1Char(pair[1]);
                    done = true;
                    break;
                }
            }
            if (!done && e == 'x' && i < raw.size() && hexValue(raw.at(i)) >= 0) {
                char16_t code = 0;
                while (i < raw.size() && hexValue(raw.at(i)) >= 0)
                    code = char16_t((code << 4) + hexValue(raw.at(i++)));
                current += QChar(code);
            } else if (!done && isOctal(e)) {
                char16_t code = char16_t(e - '0');
                while (i < raw.size() && isOctal(raw.at(i)))
                    code = char16_t((code << 3) + (raw.at(i++) - '0'));
                current += QChar(code);
            } else if (!done && (e == '\n' || e == '\r') && i < raw.size()) {
                // A continued line: "\r\n" and "\n\r" end one line.
                const char next = raw.at(i);
                if ((next == '\n' || next == '\r') && next != e)
                    ++i;
            }
            keep = current.size();
        } else if (c == '"') {
            ++i;
            currentQuoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
                keep = current.size();
            }
        } else if (c == ',' && !inQuotes) {
            if (!currentQuoted)
                chopBlanks(current, keep);
            isList = true;
            items.append(current);
            current.clear();
            currentQuoted = false;
            ++i;
            skipBlanks();
            keep = 0;
        } else {
            qsizetype j = i + 1;
            while (j < raw.size() && raw.at(j) != '\\' && raw.at(j) != '"' && raw.at(j) != ',')
                ++j;
            current += QString::fromUtf8(raw.sliced(i, j - i));
            i = j;
        }
    }
    if (!currentQuoted)
        chopBlanks(current, keep);
    if (!isList)
        return readValue(current);
    items.append(current);
    return readList(items);
}

struct Line {
    QByteArrayView text;
    qsizetype equals = -1;   // the first '=' outside quotes, within `text`
};

// The next line with something on it: ';' starts a comment outside quotes, a backslash
// keeps the next character (a line break too), quotes may span lines.
bool nextLine(QByteArrayView data, qsizetype &pos, Line &line)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    for (;;) {
        while (pos < data.size() && blank(data.at(pos)))
            ++pos;
        if (pos >= data.size())
            return false;
        if (data.at(pos) != ';')
            break;
        while (pos < data.size() && data.at(pos) != '\n' && data.at(pos) != '\r')
            ++pos;
    }
    const qsizetype start = pos;
    bool inQuotes = false;
    line.equals = -1;
    qsizetype end = pos;
    while (end < data.size()) {
        const char c = data.at(end);
        if ((c == '\n' || c == '\r' || c == ';') && !inQuotes)
            break;
        if (c == '=' && !inQuotes && line.equals < 0)
            line.equals = end - start;
        if (c == '"')
            inQuotes = !inQuotes;
        if (c == '\\' && end + 1 < data.size()) {
            ++end;
            const char next = data.at(end);
            if (end + 1 < data.size() && ((next == '\n' && data.at(end + 1) == '\r') || (next == '\r' && data.at(end + 1) == '\n')))
                ++end;
        }
        ++end;
    }
    line.text = data.sliced(start, end - start);
    pos = end;
    // What follows an unquoted ';' is a comment to the end of the line.
    if (pos < data.size() && data.at(pos) == ';')
        while (pos < data.size() && data.at(pos) != '\n' && data.at(pos) != '\r')
            ++pos;
    return true;
}

// ---- the format ------------------------------------------------------------------------------

bool readFormat(QIODevice &device, QSettings::SettingsMap &map)
{
    bool clean = true;
    map = decode(device.readAll(), &clean);
    const auto *file = qobject_cast<QFileDevice *>(&device);
    if (!clean && file) {
        // What did not read stays in a copy; the rest is used and the next write drops it.
        const QString keptAs = keepFileAside(file->fileName(), true);
        qCWarning(lcSettings) << "a line of" << file->fileName() << "did not read; kept as" << keptAs;
        const QMutexLocker locker(&observerLock());
        if (!keptAs.isEmpty() && observer().keptAside)
            observer().keptAside(file->fileName(), keptAs);
        else if (!keptAs.isEmpty())
            unheardKeptAside().append({file->fileName(), keptAs});
    }
    // Whatever was read is kept: answering false would drop every setting of the file.
    return true;
}

bool writeFormat(QIODevice &device, const QSettings::SettingsMap &map)
{
    auto *file = qobject_cast<QFileDevice *>(&device);
    platform::WriteOutcome outcome;
    if (!file || file->handle() < 0) {
        outcome = platform::WriteOutcome::failed(EBADF);
    } else {
        // The user's alone, whatever the umask (Qt makes a new file 0666 less the umask).
        ::fchmod(file->handle(), 0600);
        platform::OwnFolders::narrowFoldersOf(file->fileName());
        // Straight to the file past Qt's buffer, whose failure its commit would not see.
        outcome = platform::writeAndSync(file->handle(), encode(map));
    }
    ++writesSeen();
    lastOutcome() = outcome;
    const QString path = file ? file->fileName() : QString();
    if (!outcome.ok())
        qCWarning(lcSettings) << "cannot write" << path << outcome.reason;
    tellWritten(path, outcome);
    // False keeps the old file: Qt drops its temporary file, keeps the changes and tries again.
    return outcome.ok();
}

// Why Qt stopped before writing (its lock file is written first): no room, or no right.
platform::WriteOutcome whyNotWritten(const QString &path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::access(folder.constData(), W_OK) != 0)
        return platform::WriteOutcome::failed(errno);
    struct statvfs space {};
    if (::statvfs(folder.constData(), &space) == 0 && space.f_bavail == 0)
        return platform::WriteOutcome::failed(ENOSPC);
    return platform::WriteOutcome::failed(EIO);
}

} // namespace

QSettings::Format format()
{
    static const QSettings::Format registered =
        QSettings::registerFormat(QStringLiteral("conf"), readFormat, writeFormat, Qt::CaseSensitive);
    return registered;
}

void install()
{
    QSettings::setDefaultFormat(format());
    // Qt forgets the settings of a file nobody holds open when the file is still empty on
    // disk, or when they are many: a change it could not write would go with them. One
    // settings object for the whole run keeps them until they are written.
    static const QSettings keeper;
    // The folder is the user's alone; Qt would make it with the umask's modes.
    const QString folder = QFileInfo(keeper.fileName()).absolutePath();
    if (!QFileInfo(folder).isDir() && QDir().mkpath(QFileInfo(folder).absolutePath()))
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    platform::OwnFolders::add(folder);
}

void setObserver(Observer next)
{
    const QMutexLocker locker(&observerLock());
    observer() = std::move(next);
    if (observer().keptAside)
        for (const auto &[path, keptAs] : std::exchange(unheardKeptAside(), {}))
            observer().keptAside(path, keptAs);
}

platform::WriteOutcome flush()
{
    QSettings settings;
    const quint64 before = writesSeen();
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return {};
    const bool wrote = writesSeen() != before;
    if (wrote && !lastOutcome().ok())
        return lastOutcome();
    return whyNotWritten(settings.fileName());
}

QByteArray encode(const QSettings::SettingsMap &map)
{
    // One section per first part of the keys, the top-level keys first in [General].
    QMap<QString, QList<std::pair<QString, QVariant>>> sections;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(u'/');
        const QString section = slash < 0 ? QString() : it.key().left(slash);
        sections[section].append({slash < 0 ? it.key() : it.key().mid(slash + 1), it.value()});
    }
    QByteArray out;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        if (!out.isEmpty())
            out += '\n';
        QByteArray name;
        appendKey(section.key(), name);
        if (name.isEmpty())
            out += "[General]";
        else if (name.compare("general", Qt::CaseInsensitive) == 0)
            out += "[%General]";
        else
            out += '[' + name + ']';
        out += '\n';
        for (const auto &[key, value] : section.value()) {
            appendKey(key, out);
            out += '=';
            const int type = value.metaType().id();
            if (type == QMetaType::QStringList || (type == QMetaType::QVariantList && value.toList().size() != 1))
                appendList(value.toList(), out);
            else
                appendValue(valueText(value), out);
            out += '\n';
        }
    }
    return out;
}

QSettings::SettingsMap decode(const QByteArray &text, bool *clean)
{
    QByteArrayView data(text);
    if (data.startsWith("\xef\xbb\xbf"))
        data = data.sliced(3);
    QSettings::SettingsMap map;
    bool ok = true;
    QString section;
    qsizetype pos = 0;
    Line line;
    while (nextLine(data, pos, line)) {
        if (line.text.startsWith('[')) {
            qsizetype close = line.text.indexOf(']');
            if (close < 0) {
                ok = false;
                close = line.text.size();
            }
            const QByteArrayView name = line.text.sliced(1, close - 1).trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                section.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QString::fromLatin1(name.sliced(1)) + u'/';
            else
                section = readKey(name) + u'/';
            continue;
        }
        if (line.equals < 0) {
            ok = false;
            continue;
        }
        const QString key = section + readKey(line.text.first(line.equals).trimmed());
        map.insert(key, unescape(line.text.sliced(line.equals + 1)));
    }
    if (clean)
        *clean = ok;
    return map;
}

} // namespace kavrit::SettingsFile
