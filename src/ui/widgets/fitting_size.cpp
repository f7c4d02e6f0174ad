/*
 * Grows a nominal size per axis to the layout's minimum: 400x300 against 380x340 gives 400x340.
 */
#include "fitting_size.h"

#include <QLayout>
#include <QSize>
#include <QWidget>

void fix_size_to_fit(QWidget *dialog, const QSize &nominal)
{
    QSize size = nominal;
    if (const QLayout *layout = dialog->layout())
        size = size.expandedTo(layout->totalMinimumSize());
    dialog->setFixedSize(size);
}
