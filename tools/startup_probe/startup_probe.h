#pragma once

#include <QGenericPlugin>

// A generic input plugin that measures the program it is loaded into instead of reading a device:
// any Qt GUI program loads it, unchanged, through QT_QPA_GENERIC_PLUGINS and QT_PLUGIN_PATH.
class StartupProbePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "startup_probe.json")
public:
    QObject *create(const QString &key, const QString &parameters) override;
};
