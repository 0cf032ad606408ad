/*
 * Opens a window-modal question for each adoption request and passes the result to the bridge
 * under the request's number. The box does not block: the answer comes from its finished signal,
 * after which it deletes itself.
 */
#include "app/views/browser/BrowserAdoptionPrompt.h"

#include "app/services/browser/BrowserBridge.h"
#include "app/base/L10n.h"

#include <QMessageBox>
#include <QPushButton>

namespace kavrit {

BrowserAdoptionPrompt::BrowserAdoptionPrompt(BrowserBridge &bridge, QWidget *window)
    : QObject(window), m_bridge(bridge), m_window(window)
{
    connect(&m_bridge, &BrowserBridge::adoptionRequested, this, &BrowserAdoptionPrompt::ask);
}

void BrowserAdoptionPrompt::ask(quint64 request, const QUuid &, const QUuid &)
{
    auto *box = new QMessageBox(QMessageBox::Question, L("shell.browser.adopt.title"), L("shell.browser.adopt.body"),
                                QMessageBox::NoButton, m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *allow = box->addButton(L("shell.browser.adopt.allow"), QMessageBox::AcceptRole);
    box->addButton(L("shell.browser.adopt.deny"), QMessageBox::RejectRole);
    // The refusing button was added last, so Enter refuses.
    box->setDefaultButton(qobject_cast<QPushButton *>(box->buttons().last()));
    m_open.insert(request, box);
    connect(box, &QMessageBox::finished, this, [this, request, box, allow] {
        m_open.remove(request);
        // Only a click on allow counts as yes; Escape or closing the box answers no.
        m_bridge.answerAdoption(request, box->clickedButton() == allow);
    });
    box->open();
    emit asked(request);
}

} // namespace kavrit
