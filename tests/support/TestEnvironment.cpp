#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>


namespace kavrit::test {
namespace {

const char *const kVariables[] = {"HOME", "KAVRIT_DATA_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                  "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"};

} // namespace

TempHome::TempHome()
{
    for (const char *name : kVariables) {
        if (qEnvironmentVariableIsSet(name))
            m_saved.append({name, qgetenv(name)});
        else
            m_unset.append(name);
    }
    const QString root = m_dir.path();
    QDir(root).mkpath(QStringLiteral("home"));
    QDir(root).mkpath(QStringLiteral("data"));
    QDir(root).mkpath(QStringLiteral("xdg/config"));
    QDir(root).mkpath(QStringLiteral("xdg/data"));
    QDir(root).mkpath(QStringLiteral("xdg/cache"));
    QDir(root).mkpath(QStringLiteral("xdg/state"));
    QDir(root).mkpath(QStringLiteral("xdg/runtime"));
    QDir(root).mkpath(QStringLiteral("tmp"));
    // As the program makes them, whatever the umask: a data folder others may write in is not used.
    for (const char *own : {"/xdg/runtime", "/data"})
        QFile::setPermissions(root + QLatin1String(own), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", home().toUtf8());
    qputenv("KAVRIT_DATA_DIR", dataDir().toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/xdg/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/xdg/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/xdg/cache")).toUtf8());
    qputenv("XDG_STATE_HOME", (root + QStringLiteral("/xdg/state")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/xdg/runtime")).toUtf8());
    // Temporary files of the test and of its children (also those killed before they could
    // clean up) go with the home.
    qputenv("TMPDIR", (root + QStringLiteral("/tmp")).toUtf8());
}

TempHome::~TempHome()
{
    // Settings objects that live past a test write their changes on the next turn of the event
    // loop; they must land while the folders are still this home's, or a write at exit makes
    // the removed folders again.
    if (QCoreApplication::instance())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    for (const auto &[name, value] : m_saved)
        qputenv(name.constData(), value);
    for (const QByteArray &name : m_unset)
        qunsetenv(name.constData());
}

QString TempHome::home() const { return m_dir.path() + QStringLiteral("/home"); }
QString TempHome::dataDir() const { return m_dir.path() + QStringLiteral("/data"); }
QString TempHome::path(const QString &relative) const { return m_dir.filePath(relative); }

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(content) == content.size();
}

bool firstOnLoginPath(const QString &folder)
{
    const QByteArray line = "PATH='" + folder.toUtf8() + "':\"$PATH\"; export PATH\n";
    // bash reads its own profile instead of ".profile" where the home has one.
    for (const char *name : {"/.profile", "/.zprofile", "/.bash_profile"}) {
        const QString path = QDir::homePath() + QLatin1String(name);
        if (QLatin1String(name) == QLatin1String("/.bash_profile") && !QFileInfo::exists(path))
            continue;
        if (!writeFile(path, readFile(path) + line))
            return false;
    }
    return true;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool libraryMapped(const char *fileName)
{
    return readFile(QStringLiteral("/proc/self/maps")).contains(fileName);
}

} // namespace kavrit::test
