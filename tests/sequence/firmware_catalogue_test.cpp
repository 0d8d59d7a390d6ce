/*
 * Drives the firmware catalogue through a table of loads, one test per row. Each row creates its
 * files in a scratch tree, then the calls run in a chain: the handshake state and supplied
 * revision give a revision, state and revision give a loader name, and keyword, revision and
 * loader give a plan, which is then checked against the disk. Each step receives the actual result
 * of the one before, not the row's expected value. The helpers derive the rows' file trees from a
 * few shared name lists, which also serve as the expected images.
 */
#include "sequence/firmware_catalogue.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sequence/scratch_tree.h"

namespace vantrel {
namespace {

using Files = std::vector<std::string>;

// Names below `directory`, as the scratch tree creates them ("" is the working directory).
Files In(const std::string& directory, const Files& names) {
    Files files;
    for (const std::string& name : names) {
        // The separate case for an empty directory keeps the name relative: joining "" and
        // "INIT.AXF" with a slash would give "/INIT.AXF", a path at the root. With "Revision02"
        // the result is "Revision02/INIT.AXF".
        files.push_back(directory.empty() ? name : directory + "/" + name);
    }
    return files;
}

// `files` with `original` replaced by `replacement`, or dropped when `replacement` is empty.
Files Replace(Files files, const std::string& original, const std::string& replacement) {
    // The comparison takes the whole string, directory and letter case included, so "RF.AXF" does
    // not find "Revision02/RF.AXF". Just the first match is changed, and the other entries keep
    // their order.
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (*it == original) {
            if (replacement.empty()) {
                // Erasing invalidates the iterator, so the loop must not go round again; the
                // return below ends it at once.
                files.erase(it);
            } else {
                *it = replacement;
            }
            return files;
        }
    }
    // A name that is not in the list is a mistake in the row itself. Without this report the row
    // would run on an unchanged tree and test something other than its name says. The failure is
    // not fatal, so the list still goes back to the caller as it came.
    ADD_FAILURE() << "table error: no file " << original;
    return files;
}

// A file moved from the revision directory to the working directory.
Files MoveToWorkingDirectory(Files files, const std::string& directory, const std::string& name) {
    // An empty replacement means removal here. Taking "INIT.AXF" out of the "BBK6M" tree leaves
    // the loader, RF and KDX files under "Revision02", and the bare "INIT.AXF" is then added at
    // the end. If the file was not in the directory, Replace reports it and the bare name is still
    // added.
    files = Replace(std::move(files), directory + "/" + name, "");
    files.push_back(name);
    return files;
}

// Takes the first list by value, so the shared constants stay as they are and passing the same
// list twice would be valid too. Entries of the second list follow those of the first, and
// duplicates are kept.
Files Plus(Files files, const Files& more) {
    files.insert(files.end(), more.begin(), more.end());
    return files;
}

// The order of names matters in these lists, because they are compared element by element with the
// planned images as well as being created on disk. Reordering one changes what the catalogue is
// expected to answer.
const Files kAllk4 = {"MORVENK4.AXF", "SIGPROC1.AXF", "GATEARR.AXF",
                      "INIT.AXF",     "RF.AXF",       "TALLIS.AXF"};
// Differs from the list above in its first name alone, so a plan that mixed up the two keywords
// would show there.
const Files kAllk5 = {"MORVENK5.AXF", "SIGPROC1.AXF", "GATEARR.AXF",
                      "INIT.AXF",     "RF.AXF",       "TALLIS.AXF"};
const Files kAllk6 = {"MORVENK6.AXF", "SIGPROC1.AXF", "GATEARR.AXF",
                      "INIT.AXF",     "RF.AXF",       "TALLISE.AXF"};
// The last two names are samples that fit a pattern, not fixed names. The rows show the lengths:
// RF_ takes exactly four characters (A1B fails, A1B2 fits, A1B2C fails) and KDX exactly five (1234
// fails, 12345 fits, 123456 fails).
const Files kAllk6mRev02 = {"MORVNK6M.AXF", "SIGPROC1.AXF", "GATEARR.AXF",
                            "INIT.AXF",     "RF_A1B2.AXF",  "KDX12345.AXF"};
// Only the main image differs from the list above. It is expected for "Revision03" and also for
// the supplied revision "Rev2", so "Revision02" is the case that selects the other name and this
// one is the fallback.
const Files kAllk6mRev03 = {"MRVNK6M3.AXF", "SIGPROC1.AXF", "GATEARR.AXF",
                            "INIT.AXF",     "RF_A1B2.AXF",  "KDX12345.AXF"};
// Each baseband list equals the last three names of its full set, in the same order. A change to
// the tail of a full list therefore usually needs the same change here.
const Files kBb = {"INIT.AXF", "RF.AXF", "TALLIS.AXF"};
// The row that creates the plain baseband files for this keyword has INIT.AXF and RF.AXF in place
// but not TALLISE.AXF, and one absent image is enough for FileMissing.
const Files kBbk6 = {"INIT.AXF", "RF.AXF", "TALLISE.AXF"};
const Files kBbk6m = {"INIT.AXF", "RF_A1B2.AXF", "KDX12345.AXF"};

// Complete "ALLK6M" and "BBK6M" trees: the loader image lies in the revision directory too.
const Files kAllk6mRev02Tree = In("Revision02", Plus({"NV_PROG.AXF"}, kAllk6mRev02));
// The loader name has to be the one chosen for the directory's revision, here the one ending in
// _03, or planning would not find it. These constants are initialised from top to bottom, so the
// name lists must stay above the trees, and the trees above the table that uses them.
const Files kAllk6mRev03Tree = In("Revision03", Plus({"NV_PROG_03.AXF"}, kAllk6mRev03));
// Four files in all. Four rows each move a different one of them to the working directory and
// expect planning to fail, so no file of this set may be left out of the check.
const Files kBbk6mRev02Tree = In("Revision02", Plus({"NV_PROG.AXF"}, kBbk6m));

// Lengths at the 79-character limit. "Revision02\" is 11 characters, ".AXF" 4.
const std::string kKeyword64(64, 'K');   // "Revision02\" + 68-character name: 79
// 11 + 65 + 4 = 80, one too many behind the revision directory, while the bare name has just 69
// characters. A row that also creates the bare file still expects FileMissing: a revision path
// that is too long rules out the working directory as well.
const std::string kKeyword65(65, 'K');   // 80
// 75 + 4 = 79, so planning accepts the name. Behind "Revision02\" it comes to 90, so the file test
// answers FileMissing although the file lies in the working directory.
const std::string kKeyword75(75, 'K');   // the name alone: 79
// 76 + 4 = 80, so the name is too long even without a directory, and here planning itself refuses
// rather than the file test.
const std::string kKeyword76(76, 'K');   // the name alone: 80
// 66 + 1 + 12 = 79. SIGPROC1.AXF has 12 characters too, and the other names of the set are
// shorter, so the whole set just fits.
const std::string kRevision66(66, 'R');  // with "\" and "MORVENK4.AXF": 79
// 67 + 1 + 12 = 80 for the two longest names of the set. RF.AXF would still fit at 74, so a single
// name over the limit is enough to make the set missing.
const std::string kRevision67(67, 'R');  // 80
// 68 + 1 + 11 = 80 for the loader; with 67 it would still fit. The row uses "BBK6M", whose files
// are resolved during planning, so the refusal is expected from planning and not from the later
// file test.
const std::string kRevision68(68, 'R');  // with "\" and "NV_PROG.AXF": 80

// One load as the worker drives the catalogue: the handshake's state, the
// revision the caller supplied, the model keyword and the files on disk; and what each
// operation answers.
struct CatalogueCase {
    // The rows name their fields, and C++ requires such initialisers in the order of declaration,
    // so moving a member here breaks the table. A field that a row leaves out takes the default
    // given here.
    std::string name{};
    Files files{};  // relative to the working directory, '/' between the parts
    // Passed on exactly as written, in any letter case. An empty keyword is valid input and stands
    // for the single image ".AXF"; a trailing blank is kept, so "allk5 " is not the set "ALLK5".
    std::string keyword{};
    // Used twice: for the revision when none is supplied, and for the loader. Each Maintenance row
    // supplies a revision, so the table says nothing of what Maintenance without one would give.
    TargetState state = TargetState::HardwareRev02;
    // Wins over the state when it is set: a HardwareRev03 row that supplies "Revision02" expects
    // "Revision02". Whether it is empty also decides the second argument of FullLoadFor.
    std::string suppliedRevision{};  // empty: the handshake decides
    std::string revision{};
    // Follows the revision in use, not the hardware: HardwareRev02 with "Revision03" supplied
    // expects NV_PROG_03.AXF. Maintenance switches to the STAGEONE names, while the unfamiliar
    // revision "Rev2" gets NV_PROG.AXF, without a suffix.
    std::string loader{};
    // FileMissing is expected here for the sets resolved in the revision directory and for a name
    // beyond the length limit. For the other keywords an absent file does not stop planning and
    // shows up in testResult instead.
    LoadResult planResult = LoadResult::NoError;
    // The rest is checked only when planning succeeds; fileTotal is images + 1.
    FirmwareSetKind setKind = FirmwareSetKind::SingleImage;
    // Compared with order and letter case. A name found by pattern appears as it is on disk
    // ("rf_zz99.axf"), while a name built from the keyword stays in upper case ("XYZ.AXF") even
    // when the file is "xyz.axf".
    Files images{};
    // The answer of the file test after a successful plan. Even where it is FileMissing, the
    // planned images are still compared in full, so such rows list the complete set and not just
    // what is on disk.
    LoadResult testResult = LoadResult::NoError;
    // The default suits the full and baseband sets, and any row that supplies a revision. A single
    // image or "BLANK" without a supplied revision must state 0.
    int fullLoad = 1;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CatalogueCase. Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const CatalogueCase& row, std::ostream* out) { *out << row.name; }

// In the table the four kinds go with six, three, one and no images, which makes the expected
// fileTotal 7, 4, 2 and 1.
constexpr auto kFull = FirmwareSetKind::FullSet;
constexpr auto kBaseband = FirmwareSetKind::BasebandSet;
constexpr auto kSingle = FirmwareSetKind::SingleImage;
constexpr auto kBlank = FirmwareSetKind::Blank;
constexpr auto kRev02 = TargetState::HardwareRev02;
constexpr auto kRev03 = TargetState::HardwareRev03;
constexpr auto kMaintenance = TargetState::Maintenance;
// Serves both planResult and testResult; which of the two a row sets tells at which step the
// missing file is noticed.
constexpr auto kMissing = LoadResult::FileMissing;

// One row per line group, as a table reads; clang-format would give every field a line.
// clang-format off
const std::vector<CatalogueCase> kCatalogue = {
    // ---- Fixed full and baseband sets: either place will do.
    {.name = "Allk4InWorkingDirectoryOnly", .files = kAllk4, .keyword = "ALLK4", .state = kRev02,
     .revision = "Revision02", .loader = "NV_PROG.AXF", .setKind = kFull, .images = kAllk4},
    {.name = "Allk4ImageMissing", .files = Replace(kAllk4, "TALLIS.AXF", ""), .keyword = "ALLK4",
     .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF", .setKind = kFull,
     .images = kAllk4, .testResult = kMissing},
    {.name = "Allk5InRevisionDirectory", .files = In("Revision03", kAllk5), .keyword = "ALLK5",
     .state = kRev03, .revision = "Revision03", .loader = "NV_PROG_03.AXF", .setKind = kFull,
     .images = kAllk5},
    {.name = "Allk5LowerCase", .files = kAllk5, .keyword = "allk5", .state = kRev02,
     .revision = "Revision02", .loader = "NV_PROG.AXF", .setKind = kFull, .images = kAllk5},
    {.name = "Allk5MixedCase", .files = In("Revision02", kAllk5), .keyword = "AllK5",
     .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF", .setKind = kFull,
     .images = kAllk5},
    {.name = "Allk5SplitOverBothPlaces",
     .files = MoveToWorkingDirectory(In("Revision02", kAllk5), "Revision02", "RF.AXF"),
     .keyword = "ALLK5", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .setKind = kFull, .images = kAllk5},
    {.name = "Allk5InOtherRevisionDirectoryIsMissing", .files = In("Revision03", kAllk5),
     .keyword = "ALLK5", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .setKind = kFull, .images = kAllk5, .testResult = kMissing},
    {.name = "Allk5RevisionDirectoryInOtherCase", .files = In("REVISION02", kAllk5),
     .keyword = "ALLK5", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .setKind = kFull, .images = kAllk5},
    {.name = "Allk6SuppliedRevision02OnRev03Instrument", .files = kAllk6, .keyword = "ALLK6",
     .state = kRev03, .suppliedRevision = "Revision02", .revision = "Revision02",
     .loader = "NV_PROG.AXF", .setKind = kFull, .images = kAllk6},
    {.name = "Allk6NeedsTallise", .files = Replace(kAllk6, "TALLISE.AXF", "TALLIS.AXF"),
     .keyword = "ALLK6", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .setKind = kFull, .images = kAllk6, .testResult = kMissing},
    {.name = "BbInWorkingDirectoryOnly", .files = kBb, .keyword = "BB", .state = kRev02,
     .revision = "Revision02", .loader = "NV_PROG.AXF", .setKind = kBaseband, .images = kBb},
    {.name = "BbMixedCase", .files = In("Revision03", kBb), .keyword = "bB", .state = kRev03,
     .revision = "Revision03", .loader = "NV_PROG_03.AXF", .setKind = kBaseband, .images = kBb},
    {.name = "Bbk6", .files = kBbk6, .keyword = "BBK6", .state = kRev02, .revision = "Revision02",
     .loader = "NV_PROG.AXF", .setKind = kBaseband, .images = kBbk6},
    {.name = "Bbk6LowerCaseImageMissing", .files = kBb, .keyword = "bbk6", .state = kRev02,
     .revision = "Revision02", .loader = "NV_PROG.AXF", .setKind = kBaseband, .images = kBbk6,
     .testResult = kMissing},

    // ---- "ALLK6M": resolved in the revision directory only.
    {.name = "Allk6mInferredRevision02", .files = kAllk6mRev02Tree, .keyword = "ALLK6M",
     .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF", .setKind = kFull,
     .images = kAllk6mRev02},
    {.name = "Allk6mInferredRevision03", .files = kAllk6mRev03Tree, .keyword = "ALLK6M",
     .state = kRev03, .revision = "Revision03", .loader = "NV_PROG_03.AXF", .setKind = kFull,
     .images = kAllk6mRev03},
    {.name = "Allk6mLowerCase", .files = kAllk6mRev02Tree, .keyword = "allk6m", .state = kRev02,
     .revision = "Revision02", .loader = "NV_PROG.AXF", .setKind = kFull, .images = kAllk6mRev02},
    {.name = "Allk6mMixedCase", .files = kAllk6mRev03Tree, .keyword = "AllK6m", .state = kRev03,
     .revision = "Revision03", .loader = "NV_PROG_03.AXF", .setKind = kFull,
     .images = kAllk6mRev03},
    {.name = "Allk6mSuppliedRevision03OnRev02Instrument", .files = kAllk6mRev03Tree,
     .keyword = "ALLK6M", .state = kRev02, .suppliedRevision = "Revision03",
     .revision = "Revision03", .loader = "NV_PROG_03.AXF", .setKind = kFull,
     .images = kAllk6mRev03},
    {.name = "Allk6mSuppliedRevision03FilesOnlyInRevision02", .files = kAllk6mRev02Tree,
     .keyword = "ALLK6M", .state = kRev02, .suppliedRevision = "Revision03",
     .revision = "Revision03", .loader = "NV_PROG_03.AXF", .planResult = kMissing},
    {.name = "Allk6mMaintenanceSuppliedRevision02",
     .files = In("Revision02", Plus({"STAGEONE.AXF"}, kAllk6mRev02)), .keyword = "ALLK6M",
     .state = kMaintenance, .suppliedRevision = "Revision02", .revision = "Revision02",
     .loader = "STAGEONE.AXF", .setKind = kFull, .images = kAllk6mRev02},
    {.name = "Allk6mMaintenanceSuppliedRevision03",
     .files = In("Revision03", Plus({"STAGEONE_03.AXF"}, kAllk6mRev03)), .keyword = "ALLK6M",
     .state = kMaintenance, .suppliedRevision = "Revision03", .revision = "Revision03",
     .loader = "STAGEONE_03.AXF", .setKind = kFull, .images = kAllk6mRev03},
    {.name = "Allk6mOtherRevisionTakesRevision03MainImage",
     .files = In("Rev2", Plus({"NV_PROG.AXF"}, kAllk6mRev03)), .keyword = "ALLK6M",
     .state = kRev02, .suppliedRevision = "Rev2", .revision = "Rev2", .loader = "NV_PROG.AXF",
     .setKind = kFull, .images = kAllk6mRev03},
    {.name = "Allk6mRevisionDirectoryInOtherCase",
     .files = In("revision02", Plus({"nv_prog.axf"}, kAllk6mRev02)), .keyword = "ALLK6M",
     .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF", .setKind = kFull,
     .images = kAllk6mRev02},
    {.name = "Allk6mLoaderOnlyInWorkingDirectory",
     .files = MoveToWorkingDirectory(kAllk6mRev02Tree, "Revision02", "NV_PROG.AXF"),
     .keyword = "ALLK6M", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .planResult = kMissing},
    {.name = "Allk6mMainImageOnlyInWorkingDirectory",
     .files = MoveToWorkingDirectory(kAllk6mRev02Tree, "Revision02", "MORVNK6M.AXF"),
     .keyword = "ALLK6M", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .planResult = kMissing},
    {.name = "Allk6mSigprocOnlyInWorkingDirectory",
     .files = MoveToWorkingDirectory(kAllk6mRev02Tree, "Revision02", "SIGPROC1.AXF"),
     .keyword = "ALLK6M", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .planResult = kMissing},
    {.name = "Allk6mGatearrOnlyInWorkingDirectory",
     .files = MoveToWorkingDirectory(kAllk6mRev02Tree, "Revision02", "GATEARR.AXF"),
     .keyword = "ALLK6M", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .planResult = kMissing},
    {.name = "Allk6mInitOnlyInWorkingDirectory",
     .files = MoveToWorkingDirectory(kAllk6mRev02Tree, "Revision02", "INIT.AXF"),
     .keyword = "ALLK6M", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .planResult = kMissing},
    {.name = "Allk6mRfMatchOnlyInWorkingDirectory",
     .files = MoveToWorkingDirectory(kAllk6mRev02Tree, "Revision02", "RF_A1B2.AXF"),
     .keyword = "ALLK6M", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .planResult = kMissing},
    {.name = "Allk6mKdxMatchOnlyInWorkingDirectory",
     .files = MoveToWorkingDirectory(kAllk6mRev02Tree, "Revision02", "KDX12345.AXF"),
     .keyword = "ALLK6M", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .planResult = kMissing},
    {.name = "Allk6mRevision03MainImageInRevision02",
     .files = Replace(kAllk6mRev02Tree, "Revision02/MORVNK6M.AXF", "Revision02/MRVNK6M3.AXF"),
     .keyword = "ALLK6M", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .planResult = kMissing},
    {.name = "Allk6mPlainRfDoesNotMatchPattern",
     .files = Replace(kAllk6mRev02Tree, "Revision02/RF_A1B2.AXF", "Revision02/RF.AXF"),
     .keyword = "ALLK6M", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .planResult = kMissing},
    {.name = "Allk6mRfWithThreeCharacters",
     .files = Replace(kAllk6mRev02Tree, "Revision02/RF_A1B2.AXF", "Revision02/RF_A1B.AXF"),
     .keyword = "ALLK6M", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .planResult = kMissing},
    {.name = "Allk6mRfWithFiveCharacters",
     .files = Replace(kAllk6mRev02Tree, "Revision02/RF_A1B2.AXF", "Revision02/RF_A1B2C.AXF"),
     .keyword = "ALLK6M", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .planResult = kMissing},
    {.name = "Allk6mKdxWithFourCharacters",
     .files = Replace(kAllk6mRev02Tree, "Revision02/KDX12345.AXF", "Revision02/KDX1234.AXF"),
     .keyword = "ALLK6M", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .planResult = kMissing},
    {.name = "Allk6mKdxWithSixCharacters",
     .files = Replace(kAllk6mRev02Tree, "Revision02/KDX12345.AXF", "Revision02/KDX123456.AXF"),
     .keyword = "ALLK6M", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .planResult = kMissing},
    {.name = "Allk6mMatchedNamesAsOnDisk",
     .files = Replace(Replace(kAllk6mRev02Tree, "Revision02/RF_A1B2.AXF", "Revision02/rf_zz99.axf"),
                      "Revision02/KDX12345.AXF", "Revision02/KDXABCDE.AXF"),
     .keyword = "ALLK6M", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .setKind = kFull,
     .images = {"MORVNK6M.AXF", "SIGPROC1.AXF", "GATEARR.AXF", "INIT.AXF", "rf_zz99.axf",
                "KDXABCDE.AXF"}},
    {.name = "Allk6mFirstMatchByByteOrder",
     .files = Plus(kAllk6mRev02Tree, {"Revision02/RF_B000.AXF", "Revision02/RF_a000.AXF",
                                      "Revision02/KDXZZZZZ.AXF", "Revision02/KDX00000.AXF"}),
     .keyword = "ALLK6M", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .setKind = kFull,
     .images = {"MORVNK6M.AXF", "SIGPROC1.AXF", "GATEARR.AXF", "INIT.AXF", "RF_A1B2.AXF",
                "KDX00000.AXF"}},

    // ---- "BBK6M": resolved in the revision directory only.
    {.name = "Bbk6mInferredRevision02", .files = kBbk6mRev02Tree, .keyword = "BBK6M",
     .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF", .setKind = kBaseband,
     .images = kBbk6m},
    {.name = "Bbk6mLowerCaseSuppliedRevision03",
     .files = In("Revision03", Plus({"NV_PROG_03.AXF"}, kBbk6m)), .keyword = "bbk6m",
     .state = kRev03, .suppliedRevision = "Revision03", .revision = "Revision03",
     .loader = "NV_PROG_03.AXF", .setKind = kBaseband, .images = kBbk6m},
    {.name = "Bbk6mLoaderOnlyInWorkingDirectory",
     .files = MoveToWorkingDirectory(kBbk6mRev02Tree, "Revision02", "NV_PROG.AXF"),
     .keyword = "BBK6M", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .planResult = kMissing},
    {.name = "Bbk6mInitOnlyInWorkingDirectory",
     .files = MoveToWorkingDirectory(kBbk6mRev02Tree, "Revision02", "INIT.AXF"),
     .keyword = "BBK6M", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .planResult = kMissing},
    {.name = "Bbk6mRfMatchOnlyInWorkingDirectory",
     .files = MoveToWorkingDirectory(kBbk6mRev02Tree, "Revision02", "RF_A1B2.AXF"),
     .keyword = "BBK6M", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .planResult = kMissing},
    {.name = "Bbk6mKdxMatchOnlyInWorkingDirectory",
     .files = MoveToWorkingDirectory(kBbk6mRev02Tree, "Revision02", "KDX12345.AXF"),
     .keyword = "BBK6M", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .planResult = kMissing},
    {.name = "Bbk6mPlainRfDoesNotMatchPattern",
     .files = Replace(kBbk6mRev02Tree, "Revision02/RF_A1B2.AXF", "Revision02/RF.AXF"),
     .keyword = "BBK6M", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .planResult = kMissing},
    {.name = "Bbk6mMatchedRfTakesPatternPlace",
     .files = Replace(kBbk6mRev02Tree, "Revision02/RF_A1B2.AXF", "Revision02/RF_9Z8Y.AXF"),
     .keyword = "BBK6M", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .setKind = kBaseband, .images = {"INIT.AXF", "RF_9Z8Y.AXF", "KDX12345.AXF"}},

    // ---- "BLANK": nothing to test; fullLoad follows the supplied revision.
    {.name = "BlankInferredRevision02", .keyword = "BLANK", .state = kRev02,
     .revision = "Revision02", .loader = "NV_PROG.AXF", .setKind = kBlank, .fullLoad = 0},
    {.name = "BlankInferredRevision03", .keyword = "Blank", .state = kRev03,
     .revision = "Revision03", .loader = "NV_PROG_03.AXF", .setKind = kBlank, .fullLoad = 0},
    {.name = "BlankMaintenanceSuppliedRevision03", .keyword = "BLANK", .state = kMaintenance,
     .suppliedRevision = "Revision03", .revision = "Revision03", .loader = "STAGEONE_03.AXF",
     .setKind = kBlank},
    {.name = "BlankLowerCaseMaintenanceSuppliedRevision02", .keyword = "blank",
     .state = kMaintenance, .suppliedRevision = "Revision02", .revision = "Revision02",
     .loader = "STAGEONE.AXF", .setKind = kBlank},
    {.name = "BlankSuppliedRevision03OnRev02Instrument", .keyword = "BLANK", .state = kRev02,
     .suppliedRevision = "Revision03", .revision = "Revision03", .loader = "NV_PROG_03.AXF",
     .setKind = kBlank},

    // ---- Any other text: one image named after the keyword, exactly as upper-cased.
    {.name = "Allk5XIsSingleImage", .files = {"ALLK5X.AXF"}, .keyword = "ALLK5X",
     .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF", .setKind = kSingle,
     .images = {"ALLK5X.AXF"}, .fullLoad = 0},
    {.name = "Allk5WithBlankIsSingleImage", .files = {"Revision02/ALLK5 .AXF"},
     .keyword = "ALLK5 ", .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .setKind = kSingle, .images = {"ALLK5 .AXF"}, .fullLoad = 0},
    {.name = "Allk5WithBlankIsNotTrimmed", .files = kAllk5, .keyword = "allk5 ", .state = kRev02,
     .revision = "Revision02", .loader = "NV_PROG.AXF", .setKind = kSingle,
     .images = {"ALLK5 .AXF"}, .testResult = kMissing, .fullLoad = 0},
    {.name = "Allk6mWithSuffixIsSingleImage", .files = {"ALLK6MX.AXF"}, .keyword = "allk6mx",
     .state = kRev02, .suppliedRevision = "Revision02", .revision = "Revision02",
     .loader = "NV_PROG.AXF", .setKind = kSingle, .images = {"ALLK6MX.AXF"}},
    {.name = "KeywordPrefixIsSingleImage", .files = kAllk4, .keyword = "ALLK", .state = kRev02,
     .revision = "Revision02", .loader = "NV_PROG.AXF", .setKind = kSingle,
     .images = {"ALLK.AXF"}, .testResult = kMissing, .fullLoad = 0},
    {.name = "BlankWithSuffixIsSingleImage", .files = {"BLANKS.AXF"}, .keyword = "Blanks",
     .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF", .setKind = kSingle,
     .images = {"BLANKS.AXF"}, .fullLoad = 0},
    {.name = "EmptyKeywordMissing", .files = kAllk5, .keyword = "", .state = kRev02,
     .revision = "Revision02", .loader = "NV_PROG.AXF", .setKind = kSingle, .images = {".AXF"},
     .testResult = kMissing, .fullLoad = 0},
    {.name = "EmptyKeywordPresent", .files = {".AXF"}, .keyword = "", .state = kRev02,
     .revision = "Revision02", .loader = "NV_PROG.AXF", .setKind = kSingle, .images = {".AXF"},
     .fullLoad = 0},
    {.name = "XyzInferredRevision", .files = {"XYZ.AXF"}, .keyword = "XYZ", .state = kRev03,
     .revision = "Revision03", .loader = "NV_PROG_03.AXF", .setKind = kSingle,
     .images = {"XYZ.AXF"}, .fullLoad = 0},
    {.name = "XyzSuppliedRevision", .files = {"Revision02/XYZ.AXF"}, .keyword = "XYZ",
     .state = kRev02, .suppliedRevision = "Revision02", .revision = "Revision02",
     .loader = "NV_PROG.AXF", .setKind = kSingle, .images = {"XYZ.AXF"}},
    {.name = "XyzLowerCaseFoundIgnoringCase", .files = {"Revision02/xyz.axf"}, .keyword = "xyz",
     .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF", .setKind = kSingle,
     .images = {"XYZ.AXF"}, .fullLoad = 0},
    {.name = "UnknownKeywordMissing", .files = kAllk4, .keyword = "NOSUCH", .state = kRev02,
     .revision = "Revision02", .loader = "NV_PROG.AXF", .setKind = kSingle,
     .images = {"NOSUCH.AXF"}, .testResult = kMissing, .fullLoad = 0},
    {.name = "NonAsciiBytesKeepTheirCase", .files = {"K\xE4.AXF"}, .keyword = "k\xE4",
     .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF", .setKind = kSingle,
     .images = {"K\xE4.AXF"}, .fullLoad = 0},

    // ---- The 79-character limit: refused as FileMissing, never cut short.
    {.name = "RevisionPathOf79Fits", .files = {"Revision02/" + kKeyword64 + ".AXF"},
     .keyword = kKeyword64, .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .setKind = kSingle, .images = {kKeyword64 + ".AXF"}, .fullLoad = 0},
    {.name = "RevisionPathOf80IsNoPlace", .files = {"Revision02/" + kKeyword65 + ".AXF"},
     .keyword = kKeyword65, .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .setKind = kSingle, .images = {kKeyword65 + ".AXF"}, .testResult = kMissing, .fullLoad = 0},
    {.name = "RevisionPathOf80IsNoPlaceEvenWithTheBareName",
     .files = {"Revision02/" + kKeyword65 + ".AXF", kKeyword65 + ".AXF"}, .keyword = kKeyword65,
     .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF", .setKind = kSingle,
     .images = {kKeyword65 + ".AXF"}, .testResult = kMissing, .fullLoad = 0},
    {.name = "NameOf79IsPlannedButHasNoPlaceBehindTheRevision", .files = {kKeyword75 + ".AXF"},
     .keyword = kKeyword75, .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF",
     .setKind = kSingle, .images = {kKeyword75 + ".AXF"}, .testResult = kMissing, .fullLoad = 0},
    {.name = "NameOf80Refused", .files = {kKeyword76 + ".AXF"}, .keyword = kKeyword76,
     .state = kRev02, .revision = "Revision02", .loader = "NV_PROG.AXF", .planResult = kMissing},
    {.name = "LongRevisionFits", .files = In(kRevision66, kAllk4), .keyword = "ALLK4",
     .state = kRev02, .suppliedRevision = kRevision66, .revision = kRevision66,
     .loader = "NV_PROG.AXF", .setKind = kFull, .images = kAllk4},
    {.name = "LongRevisionIsNoPlace", .files = In(kRevision67, kAllk4), .keyword = "ALLK4",
     .state = kRev02, .suppliedRevision = kRevision67, .revision = kRevision67,
     .loader = "NV_PROG.AXF", .setKind = kFull, .images = kAllk4, .testResult = kMissing},
    {.name = "LongRevisionIsNoPlaceEvenWithTheBareNames",
     .files = Plus(In(kRevision67, kAllk4), kAllk4), .keyword = "ALLK4", .state = kRev02,
     .suppliedRevision = kRevision67, .revision = kRevision67, .loader = "NV_PROG.AXF",
     .setKind = kFull, .images = kAllk4, .testResult = kMissing},
    {.name = "LongRevisionRefusedForResolvedSet",
     .files = In(kRevision68, Plus({"NV_PROG.AXF"}, kBbk6m)), .keyword = "BBK6M",
     .state = kRev02, .suppliedRevision = kRevision68, .revision = kRevision68,
     .loader = "NV_PROG.AXF", .planResult = kMissing},
};
// clang-format on

class FirmwareCatalogueTest : public test::ScratchTree,
                              public ::testing::WithParamInterface<CatalogueCase> {};

TEST_P(FirmwareCatalogueTest, PlansAndTestsTheLoad) {
    const CatalogueCase& row = GetParam();
    // The files must exist before the first catalogue call, because planning "ALLK6M" and "BBK6M"
    // already depends on what is on disk. A row without files leaves the tree empty, as the
    // "BLANK" rows do.
    for (const std::string& file : row.files) {
        Make(file);
    }

    // The value returned here, not the row's, goes into the later calls. A wrong revision is
    // reported and the test carries on, so further failures in the same row may just follow from
    // this first one.
    const std::string revision = ResolveRevision(row.state, row.suppliedRevision);
    EXPECT_EQ(revision, row.revision);
    const std::string loader = ChooseLoaderImage(row.state, revision);
    EXPECT_EQ(loader, row.loader);

    FirmwarePlan plan;
    // Stops the row when the result is not the expected one, since the plan's contents could then
    // not be compared in any useful way.
    ASSERT_EQ(PlanFirmwareSet(row.keyword, revision, loader, plan), row.planResult);
    // A refusal that was expected ends the row here. Going on would compare the plan with defaults
    // that the row never meant as expectations, such as SingleImage and an empty image list.
    if (row.planResult != LoadResult::NoError) {
        return;
    }
    EXPECT_EQ(plan.setKind, row.setKind);
    EXPECT_EQ(plan.images, row.images);
    // The loader is not among the planned images, and the total is one more than their number: six
    // images give 7, and "BLANK" with none gives 1. The cast turns the unsigned size into the
    // signed type of the comparison.
    EXPECT_EQ(plan.fileTotal, static_cast<int>(row.images.size()) + 1);
    EXPECT_EQ(TestImageFiles(plan, revision), row.testResult);
    // The second argument says whether the caller supplied a revision, not which one. "XYZ" on
    // HardwareRev02 resolves to "Revision02" either way, yet expects 0 when it was inferred and 1
    // when it was supplied.
    EXPECT_EQ(FullLoadFor(plan.setKind, !row.suppliedRevision.empty()), row.fullLoad);
}

// Each row becomes a test of its own, such as
// Catalogue/FirmwareCatalogueTest.PlansAndTestsTheLoad/Bbk6, so a single load can be run by
// filter.
INSTANTIATE_TEST_SUITE_P(Catalogue, FirmwareCatalogueTest, ::testing::ValuesIn(kCatalogue),
                         [](const ::testing::TestParamInfo<CatalogueCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // requires each name to be unique, so a new row needs a name of that
                             // form that no other row has.
                             return info.param.name;
                         });

}  // namespace
}  // namespace vantrel
