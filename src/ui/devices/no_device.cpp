/*
 * Builds a page with a plug sign above a message; the constructor stores the text before
 * _init_ui() runs, because the label is made from it.
 */
#include "no_device.h"

#include <QFont>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int ICON_POINT_SIZE = 48;
constexpr int MESSAGE_POINT_SIZE = 16;
} // namespace

NoDeviceWidget::NoDeviceWidget(const QString &text, QWidget *parent) : QWidget(parent), message(text)
{
    _init_ui();
}

QString NoDeviceWidget::default_message()
{
    // Translated at each call, so the translations must be installed before a caller asks for the
    // text.
    return tr("Please connect a device");
}

void NoDeviceWidget::_init_ui()
{
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();

    auto *icon_label = new QLabel(QStringLiteral("🔌"), this);
    icon_label->setObjectName(QStringLiteral("icon_label"));
    icon_label->setAlignment(Qt::AlignCenter);
    // The size is changed on a copy of the font, so it reaches the label only through setFont().
    QFont icon_font = icon_label->font();
    icon_font.setPointSize(ICON_POINT_SIZE);
    icon_label->setFont(icon_font);
    //: The placeholder's 🔌 sign, for screen readers
    icon_label->setAccessibleName(tr("No device"));
    layout->addWidget(icon_label);

    message_label = new QLabel(message, this);
    message_label->setObjectName(QStringLiteral("message_label"));
    message_label->setAlignment(Qt::AlignCenter);
    // It may name the type a device reported.
    message_label->setTextFormat(Qt::PlainText);
    QFont message_font = message_label->font();
    message_font.setPointSize(MESSAGE_POINT_SIZE);
    message_label->setFont(message_font);
    layout->addWidget(message_label);

    // Pairs with the stretch at the top: the two share the spare height equally, which keeps sign
    // and text vertically centred.
    layout->addStretch();
}

void NoDeviceWidget::set_message(const QString &text)
{
    message_label->setText(text);
}
