#pragma once

// zelvo-cli run as a child of the benchmarks, as a script runs it: started with its standard output
// thrown away, then reaped with its exit status and CPU time. Header-only, like process_stats.h.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace tool_process {

// The descriptors a child starts with: its standard input (-1: this process's own), output and
// error (-1: /dev/null).
struct Fds
{
    int in = -1;
    int out = -1;
    int err = -1;
};

// Starts `program` with `arguments` and the descriptors `fds`. The child's pid, or -1.
inline pid_t spawn(const char *program, const QStringList &arguments, const Fds &fds)
{
    std::vector<QByteArray> storage{QByteArray(program)};
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (fds.in >= 0)
        posix_spawn_file_actions_adddup2(&actions, fds.in, STDIN_FILENO);
    const int outputs[] = {fds.out, fds.err};
    const int targets[] = {STDOUT_FILENO, STDERR_FILENO};
    for (int i = 0; i < 2; ++i) {
        if (outputs[i] >= 0)
            posix_spawn_file_actions_adddup2(&actions, outputs[i], targets[i]);
        else
            posix_spawn_file_actions_addopen(&actions, targets[i], "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Starts `program` with `arguments`, its standard output to /dev/null and its standard error to
// `err_fd` (to /dev/null when -1). The child's pid, or -1.
inline pid_t spawn(const char *program, const QStringList &arguments, int err_fd = -1)
{
    return spawn(program, arguments, Fds{-1, -1, err_fd});
}

// Waits for the child to end: whether it exited with 0; its user plus system time in `cpu_s`.
inline bool reap(pid_t pid, double *cpu_s)
{
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    *cpu_s = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace tool_process
