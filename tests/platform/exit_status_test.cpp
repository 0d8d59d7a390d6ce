// What the load records say of a load's exit status is what a parent process sees of it.
#include "platform/exit_status.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel::platform {
namespace {

// The status that waitpid reports of a child that ends with `status`.
int SeenOfAChildEndingWith(int status) {
    const pid_t child = fork();
    if (child == 0) _exit(status);
    int waited = 0;
    EXPECT_EQ(waitpid(child, &waited, 0), child);
    EXPECT_TRUE(WIFEXITED(waited));
    return WEXITSTATUS(waited);
}

TEST(ExitStatusSeenByParent, IsWhatTheParentOfAProcessSees) {
    for (int status : {0, -1, 255}) {
        EXPECT_EQ(ExitStatusSeenByParent(status), SeenOfAChildEndingWith(status)) << status;
    }
}

}  // namespace
}  // namespace vantrel::platform
