#include "sequence/firmware_catalogue.h"

#include <optional>
#include <utility>

#include "platform/file_finder.h"

namespace vantrel {
namespace {

// The keyword is upper-cased in ASCII letters only, whatever the locale, so that a byte above
// 127 never turns into a known keyword.
std::string UpperCaseAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

bool FitsText(std::string_view text) { return text.size() <= kMaxTextLength; }

// The path of a file in the revision directory, as the loader writes it; none when it would
// not fit its 80-character buffer (refused rather than cut short to some other name).
std::optional<std::string> RevisionPath(std::string_view revision, std::string_view name) {
    std::string path;
    path.reserve(revision.size() + 1 + name.size());
    path.append(revision).append("\\").append(name);
    if (!FitsText(path)) {
        return std::nullopt;
    }
    return path;
}

// Names a file that was not found: in the revision directory alone, or also as the bare name in
// the working directory. A path too long for a load was looked for nowhere.
void NoteMissing(MissingFile* missing, std::string_view revision, std::string_view name,
                 bool alsoWorkingDirectory) {
    if (missing == nullptr) {
        return;
    }
    std::string path = std::string(revision) + "\\" + std::string(name);
    const bool tooLong = !FitsText(path);
    MissingFile noted{{std::move(path)}, tooLong};
    if (alsoWorkingDirectory && !tooLong) {
        noted.places.emplace_back(name);
    }
    *missing = std::move(noted);
}

bool PresentInRevisionDirectory(std::string_view revision, std::string_view name) {
    const std::optional<std::string> path = RevisionPath(revision, name);
    return path && platform::FindFile(*path).has_value();
}

// A search in the revision directory; the on-disk name of the first match, which is what the
// load then sends and what the window shows.
std::optional<std::string> FirstMatchInRevisionDirectory(std::string_view revision,
                                                         std::string_view pattern) {
    const std::optional<std::string> path = RevisionPath(revision, pattern);
    if (!path) {
        return std::nullopt;
    }
    std::optional<std::string> match = platform::FindFirstMatch(*path);
    if (!match || !FitsText(*match)) {
        return std::nullopt;
    }
    return match;
}

constexpr std::string_view kRfPattern = "RF_????.AXF";
constexpr std::string_view kKdxPattern = "KDX?????.AXF";

struct FixedSet {
    std::string_view keyword;
    FirmwareSetKind setKind;
    std::vector<std::string_view> images;
};

// The sets whose names are fixed; "ALLK6M" and "BBK6M" depend on the revision directory and
// are planned apart.
const std::vector<FixedSet>& FixedSets() {
    static const std::vector<FixedSet> sets = {
        {"ALLK4",
         FirmwareSetKind::FullSet,
         {"MORVENK4.AXF", "SIGPROC1.AXF", "GATEARR.AXF", "INIT.AXF", "RF.AXF", "TALLIS.AXF"}},
        {"ALLK5",
         FirmwareSetKind::FullSet,
         {"MORVENK5.AXF", "SIGPROC1.AXF", "GATEARR.AXF", "INIT.AXF", "RF.AXF", "TALLIS.AXF"}},
        {"ALLK6",
         FirmwareSetKind::FullSet,
         {"MORVENK6.AXF", "SIGPROC1.AXF", "GATEARR.AXF", "INIT.AXF", "RF.AXF", "TALLISE.AXF"}},
        {"BB", FirmwareSetKind::BasebandSet, {"INIT.AXF", "RF.AXF", "TALLIS.AXF"}},
        {"BBK6", FirmwareSetKind::BasebandSet, {"INIT.AXF", "RF.AXF", "TALLISE.AXF"}},
        {"BLANK", FirmwareSetKind::Blank, {}},
    };
    return sets;
}

// "ALLK6M" and "BBK6M": every file must lie in the revision directory itself, and the two
// patterns become the names found there. Tests run in the catalogue's order; the first
// failure ends planning.
LoadResult PlanResolvedSet(FirmwareSetKind setKind, std::string_view revision,
                           std::string_view loaderImage, std::vector<std::string>& images,
                           MissingFile* missing) {
    std::vector<std::string> fixedNames;
    if (setKind == FirmwareSetKind::FullSet) {
        fixedNames = {revision == "Revision02" ? "MORVNK6M.AXF" : "MRVNK6M3.AXF", "SIGPROC1.AXF",
                      "GATEARR.AXF", "INIT.AXF"};
    } else {
        fixedNames = {"INIT.AXF"};
    }

    if (!PresentInRevisionDirectory(revision, loaderImage)) {
        NoteMissing(missing, revision, loaderImage, false);
        return LoadResult::FileMissing;
    }
    for (const std::string& name : fixedNames) {
        if (!PresentInRevisionDirectory(revision, name)) {
            NoteMissing(missing, revision, name, false);
            return LoadResult::FileMissing;
        }
    }
    std::optional<std::string> rfImage = FirstMatchInRevisionDirectory(revision, kRfPattern);
    if (!rfImage) {
        NoteMissing(missing, revision, kRfPattern, false);
        return LoadResult::FileMissing;
    }
    std::optional<std::string> kdxImage = FirstMatchInRevisionDirectory(revision, kKdxPattern);
    if (!kdxImage) {
        NoteMissing(missing, revision, kKdxPattern, false);
        return LoadResult::FileMissing;
    }

    images = std::move(fixedNames);
    images.push_back(std::move(*rfImage));
    images.push_back(std::move(*kdxImage));
    return LoadResult::NoError;
}

}  // namespace

std::string ResolveRevision(TargetState state, std::string_view revision) {
    if (!revision.empty()) {
        return std::string(revision);
    }
    switch (state) {
        case TargetState::HardwareRev02:
            return "Revision02";
        case TargetState::HardwareRev03:
            return "Revision03";
        case TargetState::Maintenance:
            break;
    }
    // Maintenance without a revision never gets here (the load refuses it first); the reply
    // names no revision, so none is made up.
    return std::string();
}

std::string ChooseLoaderImage(TargetState state, std::string_view revision) {
    // The revision picks the variant, not the state: a supplied "Revision03" on an instrument
    // that answered as revision 02 still gets the revision 03 loader.
    const bool revision03 = revision == "Revision03";
    if (state == TargetState::Maintenance) {
        return revision03 ? "STAGEONE_03.AXF" : "STAGEONE.AXF";
    }
    return revision03 ? "NV_PROG_03.AXF" : "NV_PROG.AXF";
}

LoadResult PlanFirmwareSet(std::string_view keyword, std::string_view revision,
                           std::string_view loaderImage, FirmwarePlan& plan, MissingFile* missing) {
    const std::string upper = UpperCaseAscii(keyword);
    FirmwarePlan planned;

    if (upper == "ALLK6M" || upper == "BBK6M") {
        planned.setKind =
            upper == "ALLK6M" ? FirmwareSetKind::FullSet : FirmwareSetKind::BasebandSet;
        const LoadResult result =
            PlanResolvedSet(planned.setKind, revision, loaderImage, planned.images, missing);
        if (result != LoadResult::NoError) {
            return result;
        }
    } else {
        const FixedSet* row = nullptr;
        for (const FixedSet& set : FixedSets()) {
            if (set.keyword == upper) {
                row = &set;
                break;
            }
        }
        if (row != nullptr) {
            planned.setKind = row->setKind;
            planned.images.assign(row->images.begin(), row->images.end());
        } else {
            std::string name = upper + ".AXF";
            if (!FitsText(name)) {
                NoteMissing(missing, revision, name, true);
                return LoadResult::FileMissing;
            }
            planned.setKind = FirmwareSetKind::SingleImage;
            planned.images.push_back(std::move(name));
        }
    }

    planned.fileTotal = static_cast<int>(planned.images.size()) + 1;
    plan = std::move(planned);
    return LoadResult::NoError;
}

LoadResult TestImageFiles(const FirmwarePlan& plan, std::string_view revision,
                          MissingFile* missing) {
    if (plan.setKind == FirmwareSetKind::Blank) {
        return LoadResult::NoError;
    }
    for (const std::string& name : plan.images) {
        // A file whose path in the revision directory does not fit has no place at all, as
        // when the image is sent: its bare name alone would skip the place that comes first.
        const std::optional<std::string> revisionPath = RevisionPath(revision, name);
        if (!revisionPath || (!platform::FindFile(*revisionPath) && !platform::FindFile(name))) {
            NoteMissing(missing, revision, name, true);
            return LoadResult::FileMissing;
        }
    }
    return LoadResult::NoError;
}

int FullLoadFor(FirmwareSetKind setKind, bool revisionSupplied) {
    const bool firmwareSetSent =
        setKind == FirmwareSetKind::FullSet || setKind == FirmwareSetKind::BasebandSet;
    return firmwareSetSent || revisionSupplied ? 1 : 0;
}

}  // namespace vantrel
