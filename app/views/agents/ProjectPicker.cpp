/*
 * Draws the launcher's project control and the popup behind it, and turns clicks into two signals.
 * The caller hands in the list and the selection through setProjects(); the button reads them anew
 * at each paint, while the popup's rows keep the copies they were built with. A click goes through
 * activate(), which opens or closes the popup or, with no projects, asks for a folder at once. A
 * chosen row is only reported: the selection shown here changes when setProjects() is called
 * again.
 */
#include "app/views/agents/ProjectPicker.h"

#include "app/base/L10n.h"
#include "app/services/chrome/PopoverPlacement.h"
#include "app/services/chrome/Theme.h"
#include "app/views/agents/LauncherKit.h"
#include "core/workspace/ShellLayout.h"

#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace kavrit {
namespace {

using namespace KitColors;

// Centres the two lines as one block in the area. With an area 40 high, line heights of 16 and 13
// and a spacing of 1, the block is 30 high and starts 5 below the top. Each text is elided to the
// area's width, so callers leave room for symbols by narrowing the area first.
void paintProjectTexts(QPainter &painter, const Project &project, const QRectF &area, double nameSize, double spacing)
{
    const QFont nameFont = kitFont(nameSize, QFont::DemiBold);
    const QFont pathFont = kitFont(10.5);
    const double nameHeight = QFontMetricsF(nameFont).height();
    const double pathHeight = QFontMetricsF(pathFont).height();
    const double top = area.center().y() - (nameHeight + spacing + pathHeight) / 2;
    painter.setFont(nameFont);
    painter.setPen(primary());
    painter.drawText(QRectF(area.left(), top, area.width(), nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     elided(project.name, nameFont, area.width()));
    painter.setFont(pathFont);
    painter.setPen(secondary());
    painter.drawText(QRectF(area.left(), top + nameHeight + spacing, area.width(), pathHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, elided(abbreviatedPath(project.path), pathFont, area.width()));
}

void paintDot(QPainter &painter, const QPointF &center, const QColor &color, double size)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(center, size / 2, size / 2);
}

} // namespace

ProjectPicker::ProjectPicker(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_button = new DrawnButton(QSize(300, 40), [this](QPainter &painter, const QRectF &rect, const DrawnButton &button) {
        paintRounded(painter, rect, 9, white(button.hovering() ? 0.085 : 0.05), white(0.07));
        const QRectF inner = rect.adjusted(12, 0, -12, 0);
        if (const auto project = currentProject()) {
            paintDot(painter, QPointF(inner.left() + 4, inner.center().y()), projectColor(*project), 8);
            paintProjectTexts(painter, *project, inner.adjusted(18, 0, -20, 0), 13, 1);
        } else {
            paintSymbol(painter, QPointF(inner.left() + 7, inner.center().y()), QStringLiteral("folder"), secondary(), 12);
            painter.setFont(kitFont(13, QFont::Medium));
            painter.setPen(primary());
            painter.drawText(inner.adjusted(24, 0, -20, 0), Qt::AlignLeft | Qt::AlignVCenter, L("launcher.chooseFolder"));
        }
        paintSymbol(painter, QPointF(inner.right() - 5, inner.center().y()), QStringLiteral("chevron.down"),
                    withAlpha(secondary(), 0.8), 9);
    });
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_button->setMinimumHeight(40);
    layout->addWidget(m_button);
    connect(m_button, &QAbstractButton::clicked, this, &ProjectPicker::activate);
}

void ProjectPicker::setProjects(const std::vector<Project> &projects, const std::optional<QUuid> &selection)
{
    m_projects = projects;
    m_selection = selection;
    m_button->update();
}

// Looks the selection up in the present list, so an id that is no longer listed gives none and the
// button falls back to the folder prompt.
std::optional<Project> ProjectPicker::currentProject() const
{
    for (const Project &p : m_projects) {
        if (m_selection && p.id == *m_selection)
            return p;
    }
    return std::nullopt;
}

void ProjectPicker::activate()
{
    if (m_projects.empty()) {
        emit addProjectRequested();
        return;
    }
    if (m_popup)
        closePopup();
    else
        openPopup();
}

void ProjectPicker::choose(const QUuid &id)
{
    emit projectChosen(id);
    closePopup();
}

// The popup goes before the signal, so a dialog that a receiver opens does not compete with a
// popup that still grabs the input.
void ProjectPicker::chooseAddFolder()
{
    closePopup();
    emit addProjectRequested();
}

// Can be called from a click on a row inside the popup, so the popup is hidden now and deleted
// later: deleting it here would destroy the button whose signal is still running. The pointer is
// cleared at once, so popupOpen() is false before the deletion happens.
void ProjectPicker::closePopup()
{
    if (m_popup) {
        m_popup->hide();
        m_popup->deleteLater();
        m_popup = nullptr;
    }
    m_button->update();
}

// Builds the popup anew at each opening. The row painters hold the project and the chosen flag by
// value, so a setProjects() call while it is open leaves them valid but showing the old list.
void ProjectPicker::openPopup()
{
    auto *popup = new QFrame(this, Qt::Popup);
    // A click outside closes the popup without closePopup(); this attribute then has it deleted,
    // and the QPointer turns null by itself.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setAutoFillBackground(true);
    QPalette p = popup->palette();
    p.setColor(QPalette::Window, background());
    popup->setPalette(p);
    popup->setFixedWidth(360);
    auto *column = new QVBoxLayout(popup);
    column->setContentsMargins(ShellSpace::s, ShellSpace::s, ShellSpace::s, ShellSpace::s);
    column->setSpacing(ShellSpace::xxs);
    for (const Project &project : m_projects) {
        const bool chosen = m_selection && *m_selection == project.id;
        auto *row = new DrawnButton(QSize(348, 42), [project, chosen](QPainter &painter, const QRectF &rect, const DrawnButton &) {
            if (chosen)
                paintRounded(painter, rect, 7, white(0.075));
            const QRectF inner = rect.adjusted(10, 0, -10, 0);
            paintDot(painter, QPointF(inner.left() + 4, inner.center().y()), projectColor(project), 8);
            // The 22 on the right is kept free in every row, so a long name never runs under the
            // checkmark.
            paintProjectTexts(painter, project, inner.adjusted(18, 0, -22, 0), 12.5, 2);
            if (chosen)
                paintSymbol(painter, QPointF(inner.right() - 6, inner.center().y()), QStringLiteral("checkmark"), accent(), 10.5);
        });
        row->setObjectName(QStringLiteral("projectRow"));
        row->setFixedHeight(42);
        connect(row, &QAbstractButton::clicked, this, [this, id = project.id] { choose(id); });
        column->addWidget(row);
    }
    auto *divider = new QFrame(popup);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, white(0.08));
    divider->setPalette(dp);
    column->addSpacing(3);
    column->addWidget(divider);
    column->addSpacing(3);
    auto *add = new DrawnButton(QSize(348, 32), [](QPainter &painter, const QRectF &rect, const DrawnButton &) {
        paintSymbol(painter, QPointF(rect.left() + 17, rect.center().y()), QStringLiteral("folder.badge.plus"), secondary(), 12);
        painter.setFont(kitFont(12, QFont::Medium));
        painter.setPen(secondary());
        painter.drawText(rect.adjusted(32, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter, L("launcher.chooseFolder"));
    });
    add->setObjectName(QStringLiteral("addFolderEntry"));
    add->setFixedHeight(32);
    connect(add, &QAbstractButton::clicked, this, &ProjectPicker::chooseAddFolder);
    column->addWidget(add);
    m_popup = popup;
    popUpBy(popup, m_button, {PopoverPlacement::Side::below, PopoverPlacement::Align::start, 4});
}

} // namespace kavrit
