#pragma once

#include <QObject>
#include <QString>

class QWidget;

// Files dropped on a widget: one local file goes out as `dropped`, to be taken as a choice in a
// file dialog is; several, or a folder, as `refused`, and nothing is taken. A drag that carries no
// local file is not accepted at all.
class FileDrop : public QObject
{
    Q_OBJECT
public:
    // Watches `target`'s drag events; the target accepts drops from then on. Its children that
    // take no drops of their own hand them to it.
    explicit FileDrop(QWidget *target);

signals:
    void dropped(const QString &path);
    void refused();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
