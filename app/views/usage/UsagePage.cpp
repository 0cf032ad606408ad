/*
 * Nests the widgets of a scrolling page and returns the innermost layout, to which callers add
 * their content.
 */
#include "app/views/usage/UsagePage.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kavrit::UsagePage {

QVBoxLayout *frame(QWidget *page, const QString &canvasName, QScrollArea **scrollOut)
{
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The page lies over the window's own ground.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, #%1 { background: transparent; }").arg(canvasName));
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto *canvas = new QWidget;
    canvas->setObjectName(canvasName);
    auto *centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(canvas);
    // The margins count towards the column's width, so 700 of content needs 700 + 56 = 756.
    column->setMaximumWidth(700 + 2 * 28);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(28, 28, 28, 28);
    stack->setSpacing(22);
    // At most 700 pt of content, centred in the page.
    centre->addStretch(1);
    // With stretches of 1, 1000 and 1 the column takes nearly all the width until it reaches its
    // maximum; what is left over is shared evenly by the two sides.
    centre->addWidget(column, 1000);
    centre->addStretch(1);
    scroll->setWidget(canvas);
    if (scrollOut)
        *scrollOut = scroll;
    return stack;
}

} // namespace kavrit::UsagePage
