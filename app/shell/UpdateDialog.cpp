/*
 * Turns the result of an update check into a message box and returns without waiting for the
 * answer. The outcome selects the icon, texts and buttons, and the download button leads to
 * openPage.
 */
#include "app/shell/UpdateDialog.h"

#include "app/base/L10n.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

namespace kavrit {
namespace {

QString filled(const char *key, const QString &value)
{
    return L10n::format(L(key), {value});
}

} // namespace

QMessageBox *showUpdateCheck(QWidget *parent, const UpdateCheck &result, std::function<void(const QUrl &)> openPage)
{
    using Outcome = UpdateCheck::Outcome;
    // A check the user did not start stays silent unless it found a newer release, so callers must
    // expect a null result.
    if (result.outcome != Outcome::newer && !result.userInitiated)
        return nullptr;
    auto *box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("updateCheck"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Window modality needs a parent window to block; without one the box blocks the whole
    // application.
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    switch (result.outcome) {
    case Outcome::newer: {
        box->setIcon(QMessageBox::Information);
        box->setText(filled("updates.available.title", result.release.version));
        box->setInformativeText(filled("updates.available.body", UpdaterService::currentVersion()));
        QPushButton *open = box->addButton(L("updates.openDownload"), QMessageBox::AcceptRole);
        box->addButton(L("updates.later"), QMessageBox::RejectRole);
        box->setDefaultButton(open);
        // An empty callback falls back to the desktop's handler for links.
        if (!openPage)
            openPage = [](const QUrl &url) { QDesktopServices::openUrl(url); };
        // Copied because the click comes after this function has returned, when result may no
        // longer exist.
        const QUrl page = result.release.downloadPage;
        QObject::connect(open, &QAbstractButton::clicked, box, [openPage, page] { openPage(page); });
        break;
    }
    case Outcome::current:
        box->setIcon(QMessageBox::Information);
        box->setText(L("updates.current.title"));
        box->setInformativeText(filled("updates.current.body", UpdaterService::currentVersion()));
        box->addButton(L("common.close"), QMessageBox::AcceptRole);
        break;
    case Outcome::failed:
        box->setIcon(QMessageBox::Warning);
        box->setText(L("updates.failed.title"));
        box->setInformativeText(L("updates.failed.body"));
        box->addButton(L("common.close"), QMessageBox::AcceptRole);
        break;
    }
    // open() does not block. The box deletes itself once closed, so the returned pointer must not
    // be kept beyond that.
    box->open();
    return box;
}

} // namespace kavrit
