// A crowd of busy threads for the suite to run beside (scripts/test with ZELVO_TEST_LOAD): each
// wakes every millisecond and then spins for two, so that the run queues stay long and a thread
// that wakes (a simulated device's line, a canceller, a test's own) waits its turn, as on a machine
// busy with other builds and suites. A plain CPU hog does less: a thread that has slept is let in
// ahead of it at once. Runs until it is killed.
//
//   load_crowd THREADS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char **argv)
{
    const int threads = argc == 2 ? std::atoi(argv[1]) : 0;
    if (threads <= 0) {
        std::fprintf(stderr, "usage: load_crowd THREADS\n");
        return 2;
    }
    constexpr auto NAP = std::chrono::milliseconds(1);
    constexpr auto SPIN = std::chrono::milliseconds(2);
    std::vector<std::thread> crowd;
    for (int i = 0; i < threads; ++i) {
        crowd.emplace_back([NAP, SPIN] {
            for (;;) {
                std::this_thread::sleep_for(NAP);
                const auto until = std::chrono::steady_clock::now() + SPIN;
                while (std::chrono::steady_clock::now() < until) {}
            }
        });
    }
    for (std::thread &thread : crowd)
        thread.join();
}
