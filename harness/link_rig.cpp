/*
 * Wires a simulated device, the link to it and the two protocol clients together for a test, and
 * makes update images with a known pattern. Whatever the clients report lands in the rig's lists
 * through callbacks set at construction. A test may first hook one of the device's answers, then
 * starts the rig and runs the event loop until a condition holds. The requests the device has read
 * can be filtered down to the update protocol's afterwards.
 */
#include "link_rig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <memory>

namespace {

// Between two looks at a condition, as QTRY_VERIFY waits.
constexpr int WAIT_STEP_MS = 10;
// The metadata header: "TMWF" (as a little-endian word), the version's word, and the rest of 16.
constexpr int HEADER_SIZE = 16;
constexpr quint32 HEADER_MAGIC = 0x46574D54;

// Lowest byte first, whatever the host's byte order: 0x00010203 is stored as 03 02 01 00. The
// caller makes sure that four bytes exist from `at` on.
void put_le32(QByteArray &bytes, int at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

} // namespace

LinkRig::LinkRig()
{
    // The callbacks hold this rig's address, so they are good only while it stays where it is.
    config.debug_callback = [this](const QString &direction, const QString &text) { traces.append({direction, text}); };
    ota.set_callbacks([this](int percent) { progress.append(percent); },
                      [this](const QString &line) { ota_lines.append(line); });
}

bool LinkRig::start(bool open_link)
{
    if (!device.start())
        return false;
    return !open_link || open();
}

bool LinkRig::open()
{
    return serial.connect(device.port_path());
}

void LinkRig::answer_commands(const QString &prefix, const Reply &answer)
{
    device.set_hook([prefix, answer](const Request &request, int, const SimulatedDevice::ModelCall &model) -> Reply {
        if (request.kind == Request::Text && request.command.startsWith(prefix))
            return answer;
        return model();
    });
}

void LinkRig::answer_frame(quint8 cmd, int occurrence, const Reply &answer, bool accept_verify)
{
    // Shared, because the hook's captures are const and a copied hook must go on with the same
    // count.
    auto seen = std::make_shared<int>(0);
    device.set_hook([=](const Request &request, int, const SimulatedDevice::ModelCall &model) -> Reply {
        if (request.kind != Request::Frame)
            return model();
        if (accept_verify && request.cmd == OTA_CMD_VERIFY)
            return reply::bytes(reply::frame(OTA_RESP_OK));
        // The count moves only on a matching code. With occurrence 1, the first match compares 0
        // and goes to the model, the second compares 1 and gets `answer`, and later ones go to the
        // model again.
        if (request.cmd != cmd || (*seen)++ != occurrence)
            return model();
        return answer;
    });
}

bool LinkRig::wait_until(const std::function<bool()> &done, int timeout_ms)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is looked at before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (clock.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, WAIT_STEP_MS);
        // processEvents() by itself can leave deleteLater() objects waiting when no event loop is
        // running, as in a test function.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(WAIT_STEP_MS);
    }
    return true;
}

QList<Request> frame_requests(const SimulatedDevice &device)
{
    QList<Request> frames;
    const QList<Request> all = device.requests();
    for (const Request &request : all) {
        if (request.kind == Request::Frame)
            frames.append(request);
    }
    return frames;
}

QList<int> frame_codes(const SimulatedDevice &device)
{
    QList<int> codes;
    for (const Request &request : frame_requests(device))
        codes.append(request.cmd);
    return codes;
}

QByteArray image_without_header(int size)
{
    QByteArray image(size, Qt::Uninitialized);
    // 7 * 256 is a multiple of 256, so without i / 256 each block of 256 bytes would be the same.
    // With it, byte 0 is 0 and byte 256 is 1.
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 7 + i / 256) & 0xFF);
    return image;
}

QByteArray image_with_version(int size, int major, int minor, int patch)
{
    // A size below 16 is raised to 16, so that the header fits.
    QByteArray image = image_without_header(qMax(size, HEADER_SIZE));
    put_le32(image, 0, HEADER_MAGIC);
    // Version 1.2.3 becomes 0x00010203. Minor and patch must stay within 0 to 255, or they spill
    // into the part above.
    put_le32(image, 4, quint32(major) << 16 | quint32(minor) << 8 | quint32(patch));
    return image;
}

bool write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
