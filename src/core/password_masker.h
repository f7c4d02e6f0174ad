#pragma once

#include <QList>
#include <QString>

// Masks the MQTT password in a stream of texts, for the trace. A dump cut by its fixed wait can
// end inside the password item, and its rest then arrives as the answers of the next exchanges:
// so the state carries over from one text to the next. From a "mqtt_pass=" marker, even one cut
// across two texts, everything is masked until the next ";"; each masked run shows as "****".
class PasswordMasker
{
public:
    // Characters of a text that one "****" stands for. An empty value hides nothing but is
    // still shown as "****": its run has length 0.
    struct Run
    {
        qsizetype start = 0;
        qsizetype length = 0;
    };

    // The text with its password runs masked; the state moves on past it. With `runs`, the runs
    // hidden in this text, in its own positions and in order.
    QString mask(const QString &text, QList<Run> *runs = nullptr);

private:
    bool in_value_ = false;
    // Characters of the marker matched at the end of the texts so far.
    qsizetype matched_ = 0;
};
