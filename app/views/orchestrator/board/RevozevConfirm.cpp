/*
 * Puts a yes-or-no question on a window-modal sheet and runs a callback when the action is chosen.
 * The static opener builds the sheet, shows it and returns at once, so the answer reaches the
 * caller later, through the callback. Cancel goes to the dialog's reject and leaves the callback
 * alone, while the action button and a direct call to confirm share one path.
 */
#include "app/views/orchestrator/board/RevozevConfirm.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kavrit {

RevozevConfirmSheet::RevozevConfirmSheet(const QString &question, const QString &action, bool destructive,
                                         std::function<void()> onConfirm, QWidget *parent)
    : SheetBackground(parent), m_question(question), m_confirm(std::move(onConfirm))
{
    setObjectName(QStringLiteral("revozevConfirm"));
    // The sheet deletes itself once closed, so the pointer that ask returns must not be used after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(420);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    QLabel *text = ConfirmKit::label(question, 14, QFont::DemiBold, ThemePalette::textPrimary(), this);
    text->setWordWrap(true);
    column->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new CapsuleButton(L("common.cancel"), ThemePalette::white(0.07), ThemePalette::textPrimary(),
                                     QFont::Medium, this);
    buttons->addWidget(cancel);
    auto *go = new CapsuleButton(action, destructive ? ThemePalette::red() : ThemePalette::accent(), Qt::black,
                                 QFont::DemiBold, this);
    go->setObjectName(QStringLiteral("revozevConfirmAction"));
    buttons->addWidget(go);
    column->addLayout(buttons);
    connect(cancel, &Pressable::clicked, this, &QDialog::reject);
    connect(go, &Pressable::clicked, this, &RevozevConfirmSheet::confirm);
    // No default action: a merge that cannot be undone on one key is as much the user's word as
    // a stop, so Return keeps everything.
}

void RevozevConfirmSheet::confirm()
{
    finish(m_confirm);
}

RevozevConfirmSheet *RevozevConfirmSheet::ask(QWidget *parent, const QString &question, const QString &action,
                                              bool destructive, std::function<void()> confirm)
{
    // The sheet belongs to the asker's top-level window, not to the asker, so it outlives a board
    // widget that is rebuilt meanwhile. `parent` is dereferenced here and must not be null.
    auto *sheet = new RevozevConfirmSheet(question, action, destructive, std::move(confirm), parent->window());
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    return sheet;
}

} // namespace kavrit
