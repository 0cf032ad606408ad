/*
 * Turns a screen file into rows and cuts out its lowest ones.
 */
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// A recorded or built screen from tests/fixtures/screens, as its rows.
inline QStringList screenRows(const QString &name)
{
    QFile file(QStringLiteral(KAVRIT_FIXTURES_DIR "/screens/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    QString text = QString::fromUtf8(file.readAll());
    // A final line break would otherwise add an empty last row.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

inline QStringList bottomRows(const QStringList &rows, qsizetype count)
{
    // Fewer rows than asked for come back whole: 5 rows, count 14, start 0.
    return rows.mid(std::max<qsizetype>(rows.size() - count, 0));
}
