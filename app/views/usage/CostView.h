#pragma once

#include "app/services/usage/CostPageContext.h"
#include "core/cost/CostReport.h"

#include <QColor>
#include <QHash>
#include <QLocale>
#include <QWidget>

class QVBoxLayout;

namespace kavrit {

class CostService;

// The cost page: what this week's agent sessions would cost at public API rates, against last
// week, by project, model and session, with a 30-day projection. All figures come from the
// service; showing the page asks it to refresh.
class CostView : public QWidget {
    Q_OBJECT
public:
    enum class Body { content, reading, empty };

    // `close` is the overlay close button for the header (the window connects it).
    CostView(CostService &service, CostPageContext &context, QWidget *close = nullptr, QWidget *parent = nullptr);

    Body body() const { return m_body; }

    // The colour of a session slice's dot by its agent kind; the dim text colour for none.
    static QColor kindColor(const CostSlice &slice);
    // The titles the user gave live sessions, by the transcript each follows; blank titles and
    // unbound sessions are left out, a later session wins over an earlier one.
    static QHash<QString, QString> sessionTitles(const std::vector<LiveSessionTitle> &sessions);
    static QLocale locale();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    QWidget *content();
    QWidget *weekCard();
    QWidget *estimateNotice();
    QWidget *projectionCard();
    QWidget *notes();
    QWidget *stateBlock(Body body);

    CostService &m_service;
    CostPageContext &m_context;
    QVBoxLayout *m_stack;
    QWidget *m_current = nullptr;
    Body m_body = Body::empty;
};

} // namespace kavrit
