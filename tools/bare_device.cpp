// The benchmarks' bare StationZelvo: N pseudo-terminals, each served by a thread of its own that
// waits on its line with poll(), reads what came into a buffer with a read offset and writes each
// answer at once. It answers the few requests a flash makes (the device type and version queries,
// the ping, INIT, CHUNK, VERIFY, APPLY) with the bytes the simulated device sends, and nothing
// more: no Qt, no allocation per request, no look at the line's settings. Beside zelvo-sim it is
// what the kernel's pseudo-terminal path alone costs.
//
//   bare-device N    prints each line's path on standard output, then "ready"; serves until its
//                    standard input ends, waits up to 2 s for every APPLY, prints "applied K of N"
//                    and exits 0 when every device took a verified image and its APPLY
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

constexpr unsigned char MAGIC1 = 0xA5;
constexpr unsigned char MAGIC2 = 0x5A;
constexpr int HEADER_SIZE = 6;
constexpr unsigned char CMD_INIT = 0x01;
constexpr unsigned char CMD_CHUNK = 0x02;
constexpr unsigned char CMD_VERIFY = 0x03;
constexpr unsigned char CMD_APPLY = 0x04;
constexpr unsigned char RESP_OK = 0x80;
constexpr unsigned char RESP_ERROR = 0x81;
constexpr unsigned char RESP_PROGRESS = 0x82;
constexpr size_t READ_BLOCK = 4096;
// Longest wait of a device thread before it looks whether it should stop.
constexpr int STOP_LOOK_MS = 100;
constexpr int MAX_DEVICES = 1024;
constexpr auto APPLY_WAIT = std::chrono::seconds(2);

unsigned char crc8(const unsigned char *data, int size)
{
    unsigned char crc = 0;
    for (int i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? static_cast<unsigned char>((crc << 1) ^ 0x07) : static_cast<unsigned char>(crc << 1);
    }
    return crc;
}

unsigned le32(const unsigned char *p)
{
    return unsigned(p[0]) | unsigned(p[1]) << 8 | unsigned(p[2]) << 16 | unsigned(p[3]) << 24;
}

std::atomic<bool> stopping{false};

class Device
{
public:
    bool open()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return false;
        path_ = ::ptsname(master_);
        // Held open and raw from the start: the line never echoes, whoever opens it and when.
        slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
        if (slave_ < 0)
            return false;
        termios tio{};
        ::tcgetattr(slave_, &tio);
        ::cfmakeraw(&tio);
        return ::tcsetattr(slave_, TCSANOW, &tio) == 0;
    }

    const std::string &path() const { return path_; }
    bool applied() const { return applied_.load(); }

    void serve()
    {
        input_.resize(2 * READ_BLOCK);
        while (!stopping.load()) {
            pollfd readable{master_, POLLIN, 0};
            if (::poll(&readable, 1, STOP_LOOK_MS) <= 0)
                continue;
            if (input_.size() - end_ < READ_BLOCK) {
                std::memmove(input_.data(), input_.data() + begin_, end_ - begin_);
                end_ -= begin_;
                begin_ = 0;
                if (input_.size() - end_ < READ_BLOCK)
                    input_.resize(2 * input_.size());
            }
            const ssize_t n = ::read(master_, input_.data() + end_, READ_BLOCK);
            if (n <= 0)
                continue;
            end_ += size_t(n);
            while (begin_ < end_) {
                const size_t used = take(input_.data() + begin_, end_ - begin_);
                if (used == 0)
                    break;
                begin_ += used;
            }
            if (begin_ == end_)
                begin_ = end_ = 0;
        }
    }

private:
    // Answers the request at the front of the bytes; how many it took, 0 when it is not whole yet.
    size_t take(const unsigned char *bytes, size_t size)
    {
        if (bytes[0] == '#') {
            const auto *end = static_cast<const unsigned char *>(std::memchr(bytes, '\n', size));
            if (!end)
                return 0;
            const auto *close = static_cast<const unsigned char *>(std::memchr(bytes, ';', size_t(end - bytes)));
            const std::string command(reinterpret_cast<const char *>(bytes) + 1,
                                      close ? size_t(close - bytes) - 1 : size_t(end - bytes) - 1);
            answer_text(command);
            return size_t(end - bytes) + 1;
        }
        if (bytes[0] != MAGIC1)
            return 1;
        if (size < 2)
            return 0;
        if (bytes[1] != MAGIC2)
            return 1;
        if (size < size_t(HEADER_SIZE))
            return 0;
        const size_t length = size_t(bytes[3]) | size_t(bytes[4]) << 8;
        if (size < HEADER_SIZE + length)
            return 0;
        if (crc8(bytes, HEADER_SIZE - 1) != bytes[5])
            respond(RESP_ERROR);
        else
            answer_frame(bytes[2], bytes + HEADER_SIZE, length);
        return HEADER_SIZE + length;
    }

    void answer_text(const std::string &command)
    {
        if (command == "device?")
            send("device=StationZelvo;\r\n");
        else if (command == "version?")
            send("version=1.2.3;\r\n");
        else if (command == "ping?")
            send("pong;\r\n");
        else
            send("error;\r\n");
    }

    void answer_frame(unsigned char cmd, const unsigned char *payload, size_t length)
    {
        switch (cmd) {
        case CMD_INIT:
            if (length != 8)
                return respond(RESP_ERROR);
            size_ = le32(payload);
            crc_ = le32(payload + 4);
            image_.assign(size_, 0);
            received_ = 0;
            started_ = true;
            verified_ = false;
            return respond(RESP_OK);
        case CMD_CHUNK: {
            if (!started_ || length < 6)
                return respond(RESP_ERROR);
            const unsigned offset = le32(payload);
            const size_t n = size_t(payload[4]) | size_t(payload[5]) << 8;
            if (length != 6 + n || size_t(offset) + n > size_)
                return respond(RESP_ERROR);
            std::memcpy(image_.data() + offset, payload + 6, n);
            received_ = std::max(received_, size_t(offset) + n);
            const unsigned char percent = size_ ? static_cast<unsigned char>(received_ * 100 / size_) : 100;
            return respond(RESP_PROGRESS, &percent, 1);
        }
        case CMD_VERIFY:
            verified_ = started_ && received_ == size_
                        && unsigned(crc32(crc32(0L, Z_NULL, 0), image_.data(), uInt(received_))) == crc_;
            return respond(verified_ ? RESP_OK : RESP_ERROR);
        case CMD_APPLY:
            if (verified_)
                applied_ = true;
            else
                respond(RESP_ERROR);
            return;
        default:
            return respond(RESP_ERROR);
        }
    }

    void respond(unsigned char code, const unsigned char *payload = nullptr, size_t length = 0)
    {
        unsigned char frame[HEADER_SIZE + 1] = {MAGIC1, MAGIC2, code, static_cast<unsigned char>(length), 0, 0, 0};
        frame[5] = crc8(frame, HEADER_SIZE - 1);
        if (length)
            frame[HEADER_SIZE] = payload[0];
        write_all(frame, HEADER_SIZE + length);
    }

    void send(const char *text) { write_all(reinterpret_cast<const unsigned char *>(text), std::strlen(text)); }

    void write_all(const unsigned char *bytes, size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(master_, bytes, size);
            if (n > 0) {
                bytes += n;
                size -= size_t(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd writable{master_, POLLOUT, 0};
                ::poll(&writable, 1, STOP_LOOK_MS);
            } else if (n < 0 && errno != EINTR) {
                return;
            }
        }
    }

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::vector<unsigned char> input_;
    size_t begin_ = 0;
    size_t end_ = 0;
    bool started_ = false;
    bool verified_ = false;
    std::atomic<bool> applied_{false};
    size_t size_ = 0;
    unsigned crc_ = 0;
    std::vector<unsigned char> image_;
    size_t received_ = 0;
};

} // namespace

int main(int argc, char **argv)
{
    const int count = argc == 2 ? std::atoi(argv[1]) : 0;
    if (count < 1 || count > MAX_DEVICES) {
        std::fprintf(stderr, "usage: bare-device N (1 to %d)\n", MAX_DEVICES);
        return 2;
    }
    std::vector<std::unique_ptr<Device>> devices;
    for (int i = 0; i < count; ++i) {
        devices.push_back(std::make_unique<Device>());
        if (!devices.back()->open()) {
            std::fprintf(stderr, "bare-device: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
            return 1;
        }
        std::printf("%s\n", devices.back()->path().c_str());
    }
    std::vector<std::thread> threads;
    for (auto &device : devices)
        threads.emplace_back([&device] { device->serve(); });
    std::printf("ready\n");
    std::fflush(stdout);

    char drain[256];
    while (::read(STDIN_FILENO, drain, sizeof drain) > 0) {}
    const auto deadline = std::chrono::steady_clock::now() + APPLY_WAIT;
    int applied = 0;
    for (;;) {
        applied = 0;
        for (const auto &device : devices)
            applied += device->applied() ? 1 : 0;
        if (applied == count || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stopping = true;
    for (std::thread &thread : threads)
        thread.join();
    std::printf("applied %d of %d\n", applied, count);
    return applied == count ? 0 : 1;
}
