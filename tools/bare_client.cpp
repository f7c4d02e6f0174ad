// The benchmarks' bare client: the exchanges of `zelvo-cli flash --fast` on each port named, one
// thread per port, with nothing else: no Qt, buffers made once, every answer awaited with poll()
// and read as soon as it is whole. The start's quiet line, the device type and version queries,
// the quiet line before INIT, INIT, the chunks (each written and drained), the quiet line before
// VERIFY, VERIFY, the quiet window after its OK, and APPLY, written and drained. Beside zelvo-cli
// it is what the same exchanges cost without the tool.
//
//   bare-client --waits START,INIT,VERIFY,AFTER IMAGE PORT...
//                    the four quiet windows in milliseconds (the tool's, which the benchmark passes);
//                    exits 0 when every port took the whole upload
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned char MAGIC1 = 0xA5;
constexpr unsigned char MAGIC2 = 0x5A;
constexpr size_t HEADER_SIZE = 6;
constexpr size_t CHUNK_SIZE = 1024;
constexpr size_t CHUNK_PREFIX_SIZE = 6;
constexpr unsigned char CMD_INIT = 0x01;
constexpr unsigned char CMD_CHUNK = 0x02;
constexpr unsigned char CMD_VERIFY = 0x03;
constexpr unsigned char CMD_APPLY = 0x04;
constexpr unsigned char RESP_OK = 0x80;
// The tool's own time-outs.
constexpr int TEXT_TIMEOUT_MS = 500;
constexpr int INIT_TIMEOUT_MS = 15000;
constexpr int CHUNK_TIMEOUT_MS = 2000;
constexpr int VERIFY_TIMEOUT_MS = 5000;
constexpr int QUIET_MAX_WAIT_MS = 2000;

struct Waits
{
    int start_ms = 0;
    int init_ms = 0;
    int verify_ms = 0;
    int after_verify_ms = 0;
};

unsigned char crc8(const unsigned char *data, size_t size)
{
    unsigned char crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? static_cast<unsigned char>((crc << 1) ^ 0x07) : static_cast<unsigned char>(crc << 1);
    }
    return crc;
}

void put_le16(unsigned char *at, size_t value)
{
    at[0] = static_cast<unsigned char>(value & 0xFF);
    at[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

void put_le32(unsigned char *at, unsigned value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

int ms_left(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

class Upload
{
public:
    Upload(const std::string &port, const std::vector<unsigned char> &image, const Waits &waits)
        : port_(port), image_(image), waits_(waits)
    {}

    bool run()
    {
        fd_ = ::open(port_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0)
            return fail("cannot open");
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        ::cfsetspeed(&tio, B115200);
        ::tcsetattr(fd_, TCSANOW, &tio);
        input_.resize(64 * 1024);
        frame_.resize(HEADER_SIZE + CHUNK_PREFIX_SIZE + CHUNK_SIZE);

        const bool done = quiet(waits_.start_ms) && query("device?", "device=StationZelvo;")
                          && query("version?", "version=") && quiet(waits_.init_ms) && initialize() && chunks()
                          && quiet(waits_.verify_ms) && verify() && quiet(waits_.after_verify_ms) && apply();
        ::close(fd_);
        return done;
    }

private:
    bool fail(const char *what)
    {
        std::fprintf(stderr, "bare-client: %s: %s\n", port_.c_str(), what);
        return false;
    }

    // Drops what arrives until the line has been quiet for quiet_ms.
    bool quiet(int quiet_ms)
    {
        const Clock::time_point give_up = Clock::now() + std::chrono::milliseconds(QUIET_MAX_WAIT_MS);
        Clock::time_point quiet_until = Clock::now() + std::chrono::milliseconds(quiet_ms);
        while (Clock::now() < quiet_until && Clock::now() < give_up) {
            pollfd readable{fd_, POLLIN, 0};
            if (::poll(&readable, 1, ms_left(quiet_until)) > 0) {
                if (::read(fd_, input_.data(), input_.size()) <= 0)
                    return fail("line lost");
                quiet_until = Clock::now() + std::chrono::milliseconds(quiet_ms);
            }
        }
        used_ = 0;
        return true;
    }

    // One read of what waits, up to the deadline; false at the time-out.
    bool read_more(Clock::time_point deadline)
    {
        pollfd readable{fd_, POLLIN, 0};
        if (::poll(&readable, 1, ms_left(deadline)) <= 0)
            return false;
        const ssize_t n = ::read(fd_, input_.data() + used_, input_.size() - used_);
        if (n <= 0)
            return false;
        used_ += size_t(n);
        return true;
    }

    bool query(const char *command, const char *answer_start)
    {
        const std::string request = std::string("#") + command + ";\n";
        if (::write(fd_, request.data(), request.size()) != ssize_t(request.size()))
            return fail("write failed");
        used_ = 0;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(TEXT_TIMEOUT_MS);
        while (!std::memchr(input_.data(), ';', used_))
            if (!read_more(deadline))
                return fail("no answer to a query");
        const bool good =
            std::strncmp(reinterpret_cast<const char *>(input_.data()), answer_start, std::strlen(answer_start)) == 0;
        used_ = 0;
        return good || fail("unexpected answer to a query");
    }

    // Writes the frame built in frame_ (payload `length` bytes), drains it and waits for the whole
    // answer; its code, or -1.
    int exchange(unsigned char cmd, size_t length, int timeout_ms)
    {
        frame_[0] = MAGIC1;
        frame_[1] = MAGIC2;
        frame_[2] = cmd;
        put_le16(&frame_[3], length);
        frame_[5] = crc8(frame_.data(), HEADER_SIZE - 1);
        const size_t size = HEADER_SIZE + length;
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::write(fd_, frame_.data() + done, size - done);
            if (n > 0) {
                done += size_t(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd writable{fd_, POLLOUT, 0};
                ::poll(&writable, 1, timeout_ms);
            } else if (!(n < 0 && errno == EINTR)) {
                return -1;
            }
        }
        ::tcdrain(fd_);
        if (cmd == CMD_APPLY)
            return 0;
        used_ = 0;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        size_t needed = HEADER_SIZE;
        while (used_ < needed) {
            if (!read_more(deadline))
                return -1;
            if (used_ >= HEADER_SIZE)
                needed = HEADER_SIZE + (size_t(input_[3]) | size_t(input_[4]) << 8);
        }
        if (input_[0] != MAGIC1 || input_[1] != MAGIC2)
            return -1;
        return input_[2];
    }

    bool initialize()
    {
        put_le32(&frame_[HEADER_SIZE], unsigned(image_.size()));
        put_le32(&frame_[HEADER_SIZE + 4], unsigned(crc32(crc32(0L, Z_NULL, 0), image_.data(), uInt(image_.size()))));
        return exchange(CMD_INIT, 8, INIT_TIMEOUT_MS) == RESP_OK || fail("INIT failed");
    }

    // The tool's log lines around its chunks, which the benchmark times and traces the chunks by.
    static void log_line(const char *line)
    {
        std::fprintf(stderr, "%s\n", line);
        std::fflush(stderr);
    }

    bool chunks()
    {
        log_line("Step 2/4: Uploading firmware");
        for (size_t offset = 0; offset < image_.size(); offset += CHUNK_SIZE) {
            const size_t n = std::min(CHUNK_SIZE, image_.size() - offset);
            put_le32(&frame_[HEADER_SIZE], unsigned(offset));
            put_le16(&frame_[HEADER_SIZE + 4], n);
            std::memcpy(&frame_[HEADER_SIZE + CHUNK_PREFIX_SIZE], image_.data() + offset, n);
            if (exchange(CMD_CHUNK, CHUNK_PREFIX_SIZE + n, CHUNK_TIMEOUT_MS) < 0)
                return fail("CHUNK failed");
        }
        log_line("All chunks uploaded");
        return true;
    }

    bool verify() { return exchange(CMD_VERIFY, 0, VERIFY_TIMEOUT_MS) == RESP_OK || fail("VERIFY failed"); }
    bool apply() { return exchange(CMD_APPLY, 0, 0) == 0; }

    const std::string port_;
    const std::vector<unsigned char> &image_;
    const Waits waits_;
    int fd_ = -1;
    std::vector<unsigned char> input_;
    size_t used_ = 0;
    std::vector<unsigned char> frame_;
};

bool read_image(const char *path, std::vector<unsigned char> &image)
{
    FILE *file = std::fopen(path, "rb");
    if (!file)
        return false;
    unsigned char block[65536];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
        image.insert(image.end(), block, block + n);
    std::fclose(file);
    return !image.empty();
}

int usage()
{
    std::fprintf(stderr, "usage: bare-client --waits START,INIT,VERIFY,AFTER IMAGE PORT...\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5 || std::strcmp(argv[1], "--waits") != 0)
        return usage();
    Waits waits;
    if (std::sscanf(argv[2], "%d,%d,%d,%d", &waits.start_ms, &waits.init_ms, &waits.verify_ms, &waits.after_verify_ms)
        != 4)
        return usage();
    std::vector<unsigned char> image;
    if (!read_image(argv[3], image)) {
        std::fprintf(stderr, "bare-client: cannot read %s\n", argv[3]);
        return 1;
    }
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int i = 4; i < argc; ++i)
        threads.emplace_back([&, port = std::string(argv[i])] {
            Upload upload(port, image, waits);
            if (!upload.run())
                ++failed;
        });
    for (std::thread &thread : threads)
        thread.join();
    return failed == 0 ? 0 : 1;
}
