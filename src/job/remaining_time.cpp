/*
 * Estimates how long the rest of a file takes to send and words it for display; the byte rate must
 * not be zero.
 */
#include "job/remaining_time.h"

#include <cstdio>

namespace vantrel {

int RemainingSeconds(int bytesSent, int fileSize, int bytesPerSecond) {
    int position = bytesSent > fileSize ? fileSize : bytesSent;
    return (fileSize - position) / bytesPerSecond;
}

std::string RemainingTimeText(int seconds) {
    int minutes = seconds / 60;
    // 37 gives (7 + 1) * 5 = 40, while 40 itself gives 45; 57 gives 60, which is carried into the
    // minutes.
    int rounded = ((seconds % 60) / 5 + 1) * 5;
    if (rounded == 60) {
        rounded = 0;
        ++minutes;
    }
    char text[32];
    std::snprintf(text, sizeof text, "00:%02d:%02d", minutes, rounded);
    return text;
}

}  // namespace vantrel
