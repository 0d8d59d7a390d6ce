#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "link/load_observer.h"

namespace vantrel {

struct LoadContext;

// A path as the loader names it ("Revision02\INIT.AXF"), with the separator of the system
// ("Revision02/INIT.AXF" on POSIX), as the operator finds it on disk.
std::string ShownPath(std::string_view loaderPath);

// The places a missing file was looked for, in the working directory:
// "Revision02\INIT.AXF, INIT.AXF in C:\Vantrel".
std::string MissingFileDetail(const MissingFile& missing);

// A file of the load was not found: its detail goes into the job record and the report to the
// load's observer.
void ReportMissingFile(LoadContext& load, const MissingFile& missing);

// Why the load failed, in one line of the program's own words, for the job record; written
// before the result.
void SetFailureDetail(LoadContext& load, std::string detail);

// A byte of the line as the details write it: "0x5A".
std::string ByteText(std::uint8_t byte);

}  // namespace vantrel
