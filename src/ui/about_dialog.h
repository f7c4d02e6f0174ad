/*
 * Shows name, version, rights and licence in a fixed-size dialog.
 */
#pragma once

#include <QDialog>

class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);

private:
    void _init_ui();
};
