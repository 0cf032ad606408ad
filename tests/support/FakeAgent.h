#pragma once

#include <QString>
#include <QStringList>

namespace kavrit::test {

// Fake agent CLIs live in tests/fixtures/bin; recorded protocol lines in tests/fixtures.
namespace FakeAgent {

// Absolute path of a script in tests/fixtures/bin.
QString script(const QString &name);
// Absolute path of a file below tests/fixtures.
QString fixture(const QString &relative);
// The fixtures' bin folder, for putting the fake CLIs first on PATH.
QString binDir();
// PATH with the fixtures' bin folder in front.
QString pathWithFakes();

// Runs a fake CLI to completion with arguments and standard input; returns its standard
// output. exitCode receives its exit status.
QByteArray run(const QString &name, const QStringList &args = {}, const QByteArray &input = {},
               int *exitCode = nullptr);

} // namespace FakeAgent
} // namespace kavrit::test
