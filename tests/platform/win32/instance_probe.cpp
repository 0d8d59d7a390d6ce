// A later copy for instance_tests: takes the single-instance mutex named by its first argument
// and, as a second copy, brings forward the window titled by its second. Its exit status is
// the state it found: 0 Failed, 1 First, 2 Second.
#include <string>

#include "platform/single_instance.h"

int main(int argc, char** argv) {
    if (argc < 2) return 100;
    vantrel::platform::SingleInstance instance(argv[1]);
    if (argc > 2) instance.AskToBringForward(argv[2]);
    return static_cast<int>(instance.state());
}
