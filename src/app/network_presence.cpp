/*
 * Answers whether the machine has any network, first from Qt's network information backend and,
 * when that backend did not load or reports Unknown, from a scan of the interfaces.
 */
#include "app/network_presence.h"

#include <QHostAddress>
#include <QNetworkInformation>
#include <QNetworkInterface>

namespace pelnor {

namespace {

bool hasUsableInterface()
{
    // An interface counts only when it is up, running and not loopback, and only with an address
    // that is not null, loopback or link-local; an adapter holding only a 169.254 or fe80::
    // address does not count.
    for (const QNetworkInterface &entry : QNetworkInterface::allInterfaces()) {
        const QNetworkInterface::InterfaceFlags flags = entry.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &address : entry.addressEntries()) {
            const QHostAddress ip = address.ip();
            if (!ip.isNull() && !ip.isLoopback() && !ip.isLinkLocal())
                return true;
        }
    }
    return false;
}

} // namespace

bool machineHasNetwork()
{
    // The system's own view where it offers one (the network list on Windows, NetworkManager
    // or GLib's monitor here); loaded once, on the first failure that asks.
    static const bool loaded =
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    // The static is initialised once per process, so a backend that failed to load is never tried
    // again.
    if (loaded) {
        if (const QNetworkInformation *information = QNetworkInformation::instance()) {
            switch (information->reachability()) {
            case QNetworkInformation::Reachability::Disconnected:
                return false;
            case QNetworkInformation::Reachability::Local:
            case QNetworkInformation::Reachability::Site:
            case QNetworkInformation::Reachability::Online:
                return true;
            case QNetworkInformation::Reachability::Unknown:
                break;
            }
        }
    }
    return hasUsableInterface();
}

} // namespace pelnor
