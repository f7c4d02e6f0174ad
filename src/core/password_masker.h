#pragma once

#include <QString>

// Masks the MQTT password in a stream of texts, for the trace. A dump cut by its fixed wait can
// end inside the password item, and its rest then arrives as the answers of the next exchanges:
// so the state carries over from one text to the next. From a "mqtt_pass=" marker, even one cut
// across two texts, everything is masked until the next ";"; each masked run shows as "****".
class PasswordMasker
{
public:
    // The text with its password runs masked; the state moves on past it.
    QString mask(const QString &text);

private:
    bool in_value_ = false;
    // Characters of the marker matched at the end of the texts so far.
    qsizetype matched_ = 0;
};
