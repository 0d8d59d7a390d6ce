#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "job/load_job.h"
#include "link/load_observer.h"
#include "link/loader_commands.h"

namespace vantrel {

enum class FirmwareSetKind { FullSet, BasebandSet, SingleImage, Blank };

// The firmware images one load sends, in the order of testing and sending.
struct FirmwarePlan {
    FirmwareSetKind setKind = FirmwareSetKind::Blank;
    std::vector<std::string> images;
    int fileTotal = 1;  // the images and the loader image
};

// The revision directory of this load: a supplied revision wins over the handshake reply.
std::string ResolveRevision(TargetState state, std::string_view revision);

// The loader image's file name for the instrument's state and the load's revision.
std::string ChooseLoaderImage(TargetState state, std::string_view revision);

// Fills `plan` from the model keyword; NoError, or FileMissing when a file that must lie in
// the revision directory is not there (or a name does not fit), which `missing`, when given,
// then names.
LoadResult PlanFirmwareSet(std::string_view keyword, std::string_view revision,
                           std::string_view loaderImage, FirmwarePlan& plan,
                           MissingFile* missing = nullptr);

// NoError when every image of the plan lies in the revision directory or the working
// directory; FileMissing at the first that lies in neither, which `missing`, when given, then
// names.
LoadResult TestImageFiles(const FirmwarePlan& plan, std::string_view revision,
                          MissingFile* missing = nullptr);

// 0 when the load sends no full or baseband set and had no revision from its caller, else 1.
int FullLoadFor(FirmwareSetKind setKind, bool revisionSupplied);

}  // namespace vantrel
