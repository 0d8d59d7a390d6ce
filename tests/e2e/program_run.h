#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::test {

// How long a test waits for one run of the program to end.
inline constexpr std::chrono::seconds kRunLimit{30};

// The real program as a child process: its arguments, environment and working directory in,
// everything it writes to standard output and standard error (in one stream) and its exit
// status out.
class ProgramRun {
public:
    // Where the child's standard error goes: with its standard output, or into a pipe whose
    // reader has gone (every write fails with EPIPE, or raises SIGPIPE), or to a pseudo-terminal
    // of kTerminalLines by kTerminalColumns, whose output is terminalOutput().
    enum class ErrorOutput { Captured, ReaderGone, Terminal };
    static constexpr unsigned short kTerminalLines = 6;
    static constexpr unsigned short kTerminalColumns = 80;

    // Starts `program` with `arguments` in `directory`. The environment is the test's own with
    // `environment` set over it and DISPLAY and WAYLAND_DISPLAY removed.
    ProgramRun(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& directory, const std::map<std::string, std::string>& environment,
               ErrorOutput errorOutput = ErrorOutput::Captured);
    // Kills the child if it still runs, and whatever it started that still runs.
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Waits until the output contains `text`; false when the time ran out first.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout);
    // Waits for the end of the child; its exit status as a POSIX parent sees it (0 to 255),
    // or -1 when it had not ended in time (it is then killed) or ended by a signal. What the
    // child started and left running is killed either way, so that nothing holds its output
    // open (Wine's processes under tools/windows/wine-run.sh, once the script has been killed).
    int finish(std::chrono::milliseconds timeout);
    // True while the child has not ended.
    bool running();
    std::string output();
    // What the child wrote to its terminal, as the terminal received it (ErrorOutput::Terminal).
    std::string terminalOutput();
    // Sends the signal `number` to the child, if it still runs.
    void signal(int number);
    // Waits until the child has taken every signal sent to it (none waits to be delivered),
    // so that the next one is a signal of its own, not merged into one still pending; false
    // when the time ran out first.
    bool waitForSignalsTaken(std::chrono::milliseconds timeout);

private:
    // Kills what is left of the child's process group.
    void EndGroup();

    int pid_ = -1;
    int group_ = -1;
    int outputFd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    int terminalFd_ = -1;
    std::thread terminalReader_;
    std::string terminalOutput_;
};

}  // namespace vantrel::test
