#pragma once

#include <QLayout>
#include <QScrollArea>
#include <QWidget>

// The layout a tab page builds its content on: the one inside the page's scroll area.
inline QLayout *page_layout(const QWidget *page)
{
    const auto *scroll = page->findChild<QScrollArea *>(QString(), Qt::FindDirectChildrenOnly);
    return scroll && scroll->widget() ? scroll->widget()->layout() : nullptr;
}
