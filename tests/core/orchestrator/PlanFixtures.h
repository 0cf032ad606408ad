/*
 * Builds small plans from bare ids and reduces results back to id lists, so that tests can state a
 * graph in one line and compare only ids and their order.
 */
#pragma once

#include "core/orchestrator/RevozevPlan.h"

#include <QStringList>

#include <initializer_list>

namespace kavrit::test {

inline QStringList ids(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *id : list)
        out.append(QString::fromUtf8(id));
    return out;
}

// The dependencies come second here but after the files in RevozevBlock, so the arguments change
// places when the aggregate is filled. block("b", {"a"}) is titled "Title b", has the prompt "Do
// b" and depends on "a".
inline RevozevBlock block(const char *id, std::initializer_list<const char *> dependsOn = {},
                          RevozevTier tier = RevozevTier::standard, std::initializer_list<const char *> files = {},
                          std::initializer_list<const char *> contracts = {})
{
    return RevozevBlock{QString::fromUtf8(id), QStringLiteral("Title ") + QString::fromUtf8(id),
                        QStringLiteral("Do ") + QString::fromUtf8(id), tier, ids(files), ids(dependsOn),
                        ids(contracts)};
}

inline RevozevPlan plan(QList<RevozevBlock> blocks)
{
    return RevozevPlan{QStringLiteral("Feature"), QStringLiteral("One sentence."), std::move(blocks)};
}

inline QStringList idsOf(const QList<RevozevBlock> &blocks)
{
    QStringList out;
    for (const RevozevBlock &b : blocks)
        out.append(b.id);
    return out;
}

// Keeps both the order of the waves and the order inside each wave, so a comparison checks both.
inline QList<QStringList> waveIds(const RevozevPlan &p)
{
    QList<QStringList> out;
    for (const auto &wave : p.waves())
        out.append(idsOf(wave));
    return out;
}

} // namespace kavrit::test
