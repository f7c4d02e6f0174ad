#include "about_dialog.h"

#include "version.h"
#include "widgets/fitting_size.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int DIALOG_WIDTH = 350;
constexpr int DIALOG_HEIGHT = 200;
constexpr int LAYOUT_SPACING = 10;
} // namespace

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("About Setup Zelvo"));
    _init_ui();
    // Not resizable by the user; larger than its set size only where the content needs it.
    fix_size_to_fit(this, QSize(DIALOG_WIDTH, DIALOG_HEIGHT));
}

void AboutDialog::_init_ui()
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(LAYOUT_SPACING);

    //: %1 is the program's version number
    const QString version = tr("Version %1").arg(QString::fromLatin1(APP_VERSION));
    auto *title = new QLabel(QStringLiteral("<h2>Setup Zelvo</h2><p>%1</p>").arg(version), this);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto *description = new QLabel(tr("Configuration tool for Zelvo devices"), this);
    description->setAlignment(Qt::AlignCenter);
    layout->addWidget(description);

    //: The holder of the rights, after the sign and the year
    const QString holder = tr("Setup Zelvo authors");
    auto *rights = new QLabel(
        QStringLiteral("© 2026 %1 <a href=\"mailto:zelvo@example.org\">zelvo@example.org</a>").arg(holder), this);
    rights->setAlignment(Qt::AlignCenter);
    // The mail link is handed to the system's mail program.
    rights->setOpenExternalLinks(true);
    layout->addWidget(rights);

    auto *licence = new QLabel(tr("Licensed under the MIT License"), this);
    licence->setAlignment(Qt::AlignCenter);
    layout->addWidget(licence);

    layout->addStretch();

    auto *close_btn = new QPushButton(tr("Close"), this);
    close_btn->setObjectName(QStringLiteral("close_btn"));
    connect(close_btn, &QPushButton::clicked, this, &QDialog::accept);
    // Centre alignment keeps the button at its natural width.
    layout->addWidget(close_btn, 0, Qt::AlignCenter);
}
