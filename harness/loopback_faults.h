#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <mutex>

// Real network faults on the loopback for the TCP ports of a test's own listeners (the ports of its
// Ser2netRig), made with nftables: every fault is one table of this object's own, named
// zelvo_fault_<pid>_<start time>_<n>, whose rules match only 127.0.0.1 and these ports, so that
// other suites' ser2nets on other ports of the loopback are never touched. A fault replaces the one
// in force in a single nftables transaction; heal() and the destructor remove the table.
//
// A test killed outright runs no destructor: a process of the rig's own, detached from the test's
// process tree, removes the table once the test's process is gone, whatever ended it; and the first
// check in a process (unavailable()) removes tables of this prefix whose process no longer runs.
//
// Any thread may make or heal a fault (a simulated device's hook, as a request arrives), one at a
// time; the rules are in force when the call returns.
//
// A window test uses it as a CLI test does: a Ser2netRig in front of the device, the window
// connected to its tcp_url() or rfc2217_url(), LoopbackFaults faults(ser2net.ports()), then
// faults.partition() (say, from the device's hook at the request it is to cut off), and
// faults.heal() when the network is to come back.
class LoopbackFaults
{
public:
    enum class Fault { None, Partition, Reset, Loss };

    explicit LoopbackFaults(const QList<quint16> &ports);
    ~LoopbackFaults();
    LoopbackFaults(const LoopbackFaults &) = delete;
    LoopbackFaults &operator=(const LoopbackFaults &) = delete;

    // Why faults cannot be made here (not root, nft missing, the kernel refusing), empty when they
    // can. Decided once per process.
    static QString unavailable();
    // Whether a test that cannot make its faults (or start its ser2net) fails instead of skipping:
    // as root, which CI runs as, it fails.
    static bool required();

    // Each replaces the fault in force; false, with the reason in error(), when nft refused.
    // Every packet to and from the ports dropped, both ways: a partition.
    bool partition();
    // Every packet to the ports answered with a TCP reset, as a host that lost the connection's
    // state would: the client's connection ends at its next packet; the server hears nothing.
    bool reset();
    // One packet in `one_in`, either way, dropped at random.
    bool lose(int one_in);
    // No fault: the table is removed.
    bool heal();

    Fault fault() const;
    QString table() const { return table_; }
    QList<quint16> ports() const { return ports_; }
    QString error() const;

private:
    bool apply(Fault fault, const QString &rules);
    bool remove_table();
    void start_reaper();

    QList<quint16> ports_;
    QString table_;
    mutable std::mutex mutex_;
    Fault fault_ = Fault::None;
    QString error_;
    // The write end of the pipe the reaper waits on; -1 before it runs.
    int reaper_pipe_ = -1;
};

// In a test function: when faults cannot be made, or `why` is not empty (a ser2net that did not
// start, say), skips with the reason, or fails with it where faults are required.
#define LOOPBACK_FAULTS_SKIP(why)                                                                                      \
    do {                                                                                                               \
        const QString loopback_why_ = (why);                                                                           \
        if (!loopback_why_.isEmpty()) {                                                                                \
            if (LoopbackFaults::required())                                                                            \
                QFAIL(qPrintable(QStringLiteral("required as root: ") + loopback_why_));                               \
            QSKIP(qPrintable(loopback_why_));                                                                          \
        }                                                                                                              \
    } while (false)
#define LOOPBACK_FAULTS_OR_SKIP() LOOPBACK_FAULTS_SKIP(LoopbackFaults::unavailable())
