/*
 * Shows a dialog that clones a remote repository into a chosen parent folder and adds the result
 * as a project. Its state is small: the address text, m_parent, m_working and m_failure. Every
 * change to it ends in sync(), which derives the whole look of the sheet from it, so new code that
 * alters the state must call sync() as well. clone() sets m_working, starts the git work and
 * returns; the callback clears the flag, then either registers and selects the project and closes
 * the sheet, or stores a failure and leaves the sheet open.
 */
#include "app/views/onboarding/CloneRepositorySheet.h"

#include "app/base/FeatureUsage.h"
#include "app/base/L10n.h"
#include "app/base/WhenReady.h"
#include "app/services/chrome/Theme.h"
#include "app/services/git/GitQueries.h"
#include "app/store/integration/WelcomeContext.h"
#include "app/views/kit/KitBlocks.h"
#include "app/services/usage/ElidedLabel.h"
#include "app/views/worktrees/WorktreeRow.h"
#include "core/git/BranchFilter.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavrit {

using namespace ThemePalette;

namespace {

std::optional<QString> openFolderPanel(QWidget *parent, const QString &start)
{
    QFileDialog panel(parent);
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    panel.setDirectory(start);
    panel.setLabelText(QFileDialog::Accept, L("common.choose"));
    // exec() runs its own event loop and returns when the panel closes. Cancelling and accepting
    // with nothing selected both come back as nullopt, so the caller has one case to handle.
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return panel.selectedFiles().constFirst();
}

QLabel *label(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    setTextColour(l, colour);
    return l;
}

} // namespace

QString homeRelativePath(const QString &path, const QString &home)
{
    if (path == home)
        return QStringLiteral("~");
    // Testing with the slash leaves neighbours alone: with home /home/me, /home/me/src becomes
    // ~/src but /home/me2 stays whole. The cut keeps that slash, so only the tilde is put in
    // front.
    if (path.startsWith(home + u'/'))
        return u'~' + path.sliced(home.size());
    return path;
}

CloneRepositorySheet::CloneRepositorySheet(WelcomeContext &context, QWidget *parent)
    : QDialog(parent), m_context(context), m_chooser(openFolderPanel), m_parent(QDir::homePath())
{
    setObjectName(QStringLiteral("cloneSheet"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    setWindowTitle(L("welcome.clone.title"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    // The sheet follows its contents, growing when the error strip and details appear and
    // shrinking when they go.
    column->setSizeConstraint(QLayout::SetFixedSize);

    column->addWidget(label(L("welcome.clone.title"), ThemePalette::font(15, QFont::DemiBold), textPrimary(), this));

    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("cloneAddress"));
    m_address->setPlaceholderText(L("welcome.clone.placeholder"));
    m_address->setFont(ThemePalette::font(12.5));
    m_address->setFixedHeight(30);
    // With the layout fixing the sheet to its contents, the contents have to carry the width:
    // sheetWidth less the 16-point margins on both sides.
    m_address->setFixedWidth(sheetWidth - 32);
    m_address->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: none; border-radius: 6px;"
                                            " padding: 0 8px; }")
                                 .arg(cssColor(textPrimary()), cssColor(controlFill())));
    column->addWidget(m_address);
    connect(m_address, &QLineEdit::textChanged, this, &CloneRepositorySheet::sync);
    connect(m_address, &QLineEdit::returnPressed, this, [this] {
        if (canClone())
            clone();
    });

    auto *folderRow = new QHBoxLayout;
    folderRow->setSpacing(8);
    m_folder = new QPushButton(L("welcome.clone.chooseFolder"), this);
    m_folder->setObjectName(QStringLiteral("cloneChooseFolder"));
    m_folder->setFont(ThemePalette::font(12.5));
    m_folder->setFlat(true);
    // In a dialog, Return can press an auto-default button. With that off for all three buttons,
    // Return in the address field leads only to the handler above and does not open the folder
    // panel.
    m_folder->setAutoDefault(false);
    m_folder->setCursor(Qt::PointingHandCursor);
    m_folder->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; }"
                                           "QPushButton:disabled { color: %2; }")
                                .arg(cssColor(accent()), cssColor(withOpacity(accent(), 0.4))));
    connect(m_folder, &QPushButton::clicked, this, &CloneRepositorySheet::chooseFolder);
    folderRow->addWidget(m_folder);
    // The end of the path says most: its start gives way.
    m_target = new ElidedLabel(QString(), Qt::ElideLeft, this);
    m_target->setFont(ThemePalette::font(11));
    setTextColour(m_target, textSecondary());
    m_target->setObjectName(QStringLiteral("cloneTarget"));
    // Ignoring the text's natural width lets a long path be elided instead of widening the sheet.
    m_target->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    folderRow->addWidget(m_target, 1);
    column->addLayout(folderRow);

    m_strip = new InlineErrorStrip(L("welcome.clone.failed"), QString(), this);
    m_strip->setFixedWidth(sheetWidth - 32);
    column->addWidget(m_strip);
    // The strip keeps its details for copying; the user reads them here.
    m_details = label(QString(), ThemePalette::font(11), textSecondary(), this);
    m_details->setObjectName(QStringLiteral("cloneFailure"));
    m_details->setWordWrap(true);
    m_details->setFixedWidth(sheetWidth - 32);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_details);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addStretch(1);
    m_cancel = new QPushButton(L("common.cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cloneCancel"));
    m_cancel->setFont(ThemePalette::font(12.5));
    m_cancel->setFlat(true);
    m_cancel->setAutoDefault(false);
    m_cancel->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 8px; }")
                                .arg(cssColor(textSecondary())));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    m_clone = new QPushButton(this);
    m_clone->setObjectName(QStringLiteral("cloneAction"));
    m_clone->setFont(ThemePalette::font(12.5, QFont::DemiBold));
    m_clone->setFixedHeight(28);
    m_clone->setAutoDefault(false);
    m_clone->setCursor(Qt::PointingHandCursor);
    // A layout inside the button centres the spinner where the text stands; sync() shows one or
    // the other.
    auto *spinnerRow = new QHBoxLayout(m_clone);
    spinnerRow->setContentsMargins(0, 0, 0, 0);
    m_spinner = new SmallSpinner(12, m_clone);
    spinnerRow->addWidget(m_spinner, 0, Qt::AlignCenter);
    connect(m_clone, &QPushButton::clicked, this, &CloneRepositorySheet::clone);
    buttons->addWidget(m_clone);
    column->addLayout(buttons);

    // The clone button has no text yet, and the strip, the details and the spinner have not been
    // hidden; this first call settles all of that before the sheet is shown.
    sync();
    m_address->setFocus();
}

// Needs no sync() of its own: a changed text emits textChanged, which is connected to it.
void CloneRepositorySheet::setRemote(const QString &remote) { m_address->setText(remote); }

void CloneRepositorySheet::setParentFolder(const QString &folder)
{
    m_parent = folder;
    sync();
}

QString CloneRepositorySheet::remote() const { return m_address->text(); }

bool CloneRepositorySheet::canClone() const
{
    // The running flag makes this the guard against a second clone as well as the check of the
    // address. An address from which no folder name can be taken is refused.
    return !m_working && GitRemote::folderName(remote()).has_value();
}

QString CloneRepositorySheet::targetLabel() const
{
    const QString base = homeRelativePath(m_parent, QDir::homePath());
    const std::optional<QString> name = GitRemote::folderName(remote());
    if (!name)
        return base;
    // Avoids a double slash when the parent is the root: "/" and a folder name "app" give "/app",
    // while the home folder gives "~/app".
    return base.endsWith(u'/') ? base + *name : base + u'/' + *name;
}

void CloneRepositorySheet::chooseFolder()
{
    if (m_working)
        return;
    // A dismissed panel returns nothing, and the earlier parent folder stays.
    if (const std::optional<QString> chosen = m_chooser(this, m_parent))
        setParentFolder(*chosen);
}

void CloneRepositorySheet::clone()
{
    if (!canClone())
        return;
    // Set before the work starts, so that sync() locks the fields and a second click or Return
    // fails canClone(). Clearing the failure takes the message of the previous try off the sheet.
    m_working = true;
    m_failure.reset();
    sync();
    whenReady(Git::clone(remote(), m_parent), this, [this](const Git::CloneResult &out) {
        m_working = false;
        // The meaning of out.value depends on the kind: what addProject() receives after a clone,
        // the text put into the "exists" message, or the failure text itself.
        switch (out.kind) {
        case Git::CloneResult::Kind::cloned: {
            const Project project = m_context.addProject(out.value);
            m_context.selectProject(project);
            recordFeatureUse(QStringLiteral("project_clone"));
            sync();
            accept();
            return;
        }
        case Git::CloneResult::Kind::exists:
            m_failure = L10n::format(L("welcome.clone.exists"), {out.value});
            break;
        case Git::CloneResult::Kind::failed:
            m_failure = out.value;
            break;
        }
        // Reached when no project was added: the fields are unlocked again with the address and
        // folder kept, ready for another try.
        sync();
    });
}

// Can be called at any time and in any number, since it only reads the state. It leaves m_failure
// alone, so an error stays visible while the address is edited and goes when the next clone
// starts.
void CloneRepositorySheet::sync()
{
    const bool can = canClone();
    m_address->setEnabled(!m_working);
    m_folder->setEnabled(!m_working);
    m_cancel->setEnabled(!m_working);
    m_clone->setEnabled(can);
    m_target->setFullText(targetLabel());
    // An empty failure text counts as none, so the strip and the details are hidden together and
    // take no room.
    const bool failed = m_failure && !m_failure->isEmpty();
    m_strip->setError(L("welcome.clone.failed"), failed ? *m_failure : QString());
    m_strip->setVisible(failed);
    m_details->setText(failed ? *m_failure : QString());
    m_details->setVisible(failed);
    m_spinner->setVisible(m_working);
    // Emptying the text only requests a later layout pass, so the width() read below is still the
    // one the button had with its text.
    m_clone->setText(m_working ? QString() : L("welcome.clone.action"));
    m_clone->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 6px;"
                                          " padding: 0 12px; }")
                               .arg(cssColor(can ? QColor(Qt::black) : textSecondary()),
                                    cssColor(can ? accent() : controlFill())));
    // A spinner keeps the button at its text's width.
    m_clone->setMinimumWidth(m_working ? m_clone->width() : 0);
}

// Escape and closing the window arrive here without passing through the disabled Cancel button.
// Ignoring them while a clone runs keeps the sheet open until its result is in.
void CloneRepositorySheet::reject()
{
    if (!m_working)
        QDialog::reject();
}

void CloneRepositorySheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Fills the sheet's ground with the theme colour read at each paint; the child widgets draw
    // over it.
    p.fillRect(rect(), raised());
}

} // namespace kavrit
