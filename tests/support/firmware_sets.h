#pragma once

#include <string>
#include <vector>

namespace vantrel::test {

// The ALLK6M set of hardware revision 02 as it lies below the working directory, the loader
// first and then the images in the order they go out.
inline const std::vector<std::string> kAllk6mRevision02 = {
    "Revision02/NV_PROG.AXF", "Revision02/MORVNK6M.AXF", "Revision02/SIGPROC1.AXF",
    "Revision02/GATEARR.AXF", "Revision02/INIT.AXF",     "Revision02/RF_A1B2.AXF",
    "Revision02/KDX00001.AXF"};

}  // namespace vantrel::test
