#pragma once

#include "app/services/changes/MergeSource.h"

#include <QPointer>

namespace kavrit {

class MergeService;

// The review tab's view of the merge service: the same readings, and the service's work
// started without waiting for it.
class MergeServiceSource final : public MergeSource {
    Q_OBJECT
public:
    explicit MergeServiceSource(MergeService &service, QObject *parent = nullptr);

    std::optional<MergeSnapshot> snapshot() const override;
    bool busy() const override;
    std::optional<QString> failure() const override;
    std::optional<QString> mergedInto() const override;
    bool conflicted() const override;

    void load(const QString &path) override;
    void merge(const QString &path) override;
    void abortMerge(const QString &path) override;

private:
    QPointer<MergeService> m_service;
};

} // namespace kavrit
