#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace vantrel::test {

// Runs `body` in `count` forked processes released at the same moment, and returns what each
// returned (0 to 255; -1 for one that died), in no particular order. Each process holds on
// after its body until every one is done, so that what one took is still held while the
// others try.
inline std::vector<int> RunAtOnce(int count, const std::function<int()>& body) {
    int go[2];
    int results[2];
    int done[2];
    if (::pipe(go) != 0 || ::pipe(results) != 0 || ::pipe(done) != 0) return {};
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(go[1]);
            ::close(results[0]);
            ::close(done[1]);
            char byte = 0;
            if (::read(go[0], &byte, 1) != 1) ::_exit(1);
            byte = static_cast<char>(body());
            (void)!::write(results[1], &byte, 1);
            (void)!::read(done[0], &byte, 1);
            ::_exit(0);
        }
        if (child > 0) children.push_back(child);
    }
    ::close(go[0]);
    ::close(results[1]);
    ::close(done[0]);
    const std::vector<char> release(children.size(), 1);
    (void)!::write(go[1], release.data(), release.size());
    std::vector<int> returned;
    unsigned char byte = 0;
    while (returned.size() < children.size() && ::read(results[0], &byte, 1) == 1)
        returned.push_back(byte);
    returned.resize(children.size(), -1);
    ::close(done[1]);
    for (pid_t child : children) ::waitpid(child, nullptr, 0);
    ::close(go[1]);
    ::close(results[0]);
    return returned;
}

// The most memory the process has held so far.
inline long PeakMemoryKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Whether `body` returns true in a forked process within `seconds` and without needing more
// than `memoryBytes` of address space beyond what the process already has.
inline bool FinishesWithin(unsigned seconds, std::size_t memoryBytes,
                           const std::function<bool()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(seconds);
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        // What the process maps now, and the allowance on top of it.
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        limit.rlim_cur =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + memoryBytes;
        ::setrlimit(RLIMIT_AS, &limit);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vantrel::test
