/*
 * Starts ser2net for one device path and keeps the reason in error_ when it is missing or fails.
 */
#include "ser2net_rig.h"

Ser2netRig::Ser2netRig(const QString &device_path) : server_(QStringList{device_path}) {}

bool Ser2netRig::start()
{
    if (Ser2netServer::program().isEmpty()) {
        error_ = QStringLiteral("ser2net is not installed (scripts/install-deps installs it)");
        return false;
    }
    if (server_.start())
        return true;
    error_ = server_.error();
    return false;
}
