/*
 * Gathers the reports of one load in memory and turns them into a single JSON object at the end.
 * Reports that change what the load is doing first call account(), which credits the time since
 * the previous mark to the activity still in force. Image reports work on the entry that
 * imageStarted made current, and its hash lives from there until imageSent or loadEnded. Facts
 * that were never reported stay empty and become nulls or absent keys, so a load that broke off
 * early still gives a record.
 */
#include "record/load_record.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "job/load_outcome.h"
#include "link/failure_detail.h"
#include "link/protocol.h"

namespace vantrel::record {
namespace {

using OrderedJson = nlohmann::ordered_json;

std::string Hex(std::uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// The instrument's state as its handshake reply tells it.
OrderedJson Instrument(std::optional<std::uint8_t> reply) {
    // Null means that no reply came, while the state "unknown" means that a reply came but matches
    // none of the cases below.
    if (!reply) return nullptr;
    OrderedJson instrument{{"reply", Hex(*reply)}};
    switch (*reply) {
        case protocol::kReplyMaintenance:
        case protocol::kReplyMaintenanceAlternate:
            instrument["state"] = "maintenance";
            instrument["hardware_revision"] = nullptr;
            break;
        case protocol::kReplyHardwareRev02:
            instrument["state"] = "ready";
            instrument["hardware_revision"] = "02";
            break;
        case protocol::kReplyHardwareRev03:
            instrument["state"] = "ready";
            instrument["hardware_revision"] = "03";
            break;
        default:
            instrument["state"] = "unknown";
            instrument["hardware_revision"] = nullptr;
            break;
    }
    return instrument;
}

template <class Value>
OrderedJson OrNull(const std::optional<Value>& value) {
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

// Cut to whole milliseconds before the division, so 1234.9 ms becomes 1.234. Each phase is cut
// separately, so their sum can be slightly below the total duration.
double Seconds(std::chrono::steady_clock::duration duration) {
    return static_cast<double>(
               std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()) /
           1000.0;
}

}  // namespace

// The members are initialised in the order of their declaration, so startMark_ must stay declared
// before the two marks copied from it. With endMark_ equal to startMark_, a load that never
// reports its end has a duration of 0.
LoadRecord::LoadRecord()
    : started_(platform::UtcTimestamp()),
      startMark_(SteadyClock::now()),
      endMark_(startMark_),
      mark_(startMark_) {}

// The states can overlap, and the order of the tests decides which one gets the time: a pause
// within a speed change counts as speed change, and a pause while writing counts as pause, not as
// writing.
LoadRecord::Activity LoadRecord::activity() const {
    if (speedChanging_) return Activity::SpeedChange;
    if (pauses_ > 0) return Activity::Pause;
    return base_;
}

// Must run before the caller changes base_, pauses_ or speedChanging_; afterwards the elapsed time
// would go to the new activity. The Activity value is the index into spent_, so a new enumerator
// needs a larger array too.
void LoadRecord::account() {
    const auto now = SteadyClock::now();
    spent_[static_cast<std::size_t>(activity())] += now - mark_;
    mark_ = now;
}

// With A and B planned, a report of X first appends X and moves nextImage_ past the end, so a
// later A is appended as well instead of filling its planned entry. Appending can move the
// vector's elements, so a pointer to an earlier result must not be used after this call.
LoadRecord::Image& LoadRecord::image(std::string_view name) {
    // The images come in the planned order; one outside the plan is added at the end.
    if (nextImage_ < images_.size() && images_[nextImage_].name == name) {
        return images_[nextImage_++];
    }
    images_.emplace_back().name = name;
    nextImage_ = images_.size();
    return images_.back();
}

void LoadRecord::loadStarted(const LoadDescription& load) { load_ = load; }

void LoadRecord::portOpened(std::string_view, std::string_view device, std::uint32_t) {
    device_ = std::string(device);
    deviceFacts_ = platform::DescribeDevice(device, platform::SystemSerialDevices());
}

void LoadRecord::portRefused(std::string_view reason) { reason_ = std::string(reason); }

void LoadRecord::handshakeReply(std::uint8_t reply) { reply_ = reply; }

void LoadRecord::revisionResolved(std::string_view revision) {
    revisionUsed_ = std::string(revision);
}

void LoadRecord::imagesPlanned(std::span<const std::string> names) {
    images_.clear();
    for (const auto& name : names) images_.emplace_back().name = name;
    nextImage_ = 0;
}

void LoadRecord::fileMissing(const MissingFile& missing) {
    // Only the first place searched is kept; an empty list leaves missing_ unchanged.
    if (!missing.places.empty()) missing_ = ShownPath(missing.places.front());
}

void LoadRecord::phaseChanged(LoadPhase phase) {
    // Phases other than Erasing and Writing leave base_ alone, so time after writing still counts
    // as writing until the load ends.
    account();
    if (phase == LoadPhase::Erasing) base_ = Activity::Erasing;
    if (phase == LoadPhase::Writing) base_ = Activity::Writing;
}

void LoadRecord::imageStarted(std::string_view name, std::string_view path, std::int32_t fileBytes,
                              std::int32_t /*sizeToSend*/) {
    current_ = &image(name);
    current_->path = std::string(path);
    current_->size = fileBytes;
    // A fresh hash for each image, so the digest covers only the bytes read since this report.
    hash_ = std::make_unique<platform::Sha256>();
}

void LoadRecord::imageRead(std::span<const std::uint8_t> bytes) {
    if (hash_) hash_->update(bytes);
}

void LoadRecord::imageSent() {
    // The digest is stored only here. An image that was not sent to its end keeps a null sha256,
    // while its bytes_sent shows how far it got.
    if (current_ != nullptr && hash_) current_->sha256 = hash_->hexDigest();
    hash_.reset();
}

void LoadRecord::progress(std::int32_t bytesSent) {
    // The report carries the total so far, so it replaces the earlier value and is not added to
    // it.
    if (current_ != nullptr) current_->bytesSent = bytesSent;
}

void LoadRecord::pauseStarted(std::chrono::milliseconds) {
    account();
    ++pauses_;
}

void LoadRecord::pauseEnded() {
    account();
    // A counter lets pauses nest, with the time counted as pause until the last one ends. The test
    // keeps an unmatched end from taking it below zero.
    if (pauses_ > 0) --pauses_;
}

void LoadRecord::speedChangeStarted(std::uint32_t) {
    account();
    speedChanging_ = true;
}

void LoadRecord::speedChangeEnded() {
    account();
    speedChanging_ = false;
}

void LoadRecord::checksumReported(int word) { checksum_ = word; }

void LoadRecord::loadEnded(LoadPhase phase, LoadResult result, std::string_view currentFile) {
    // Credits the last stretch of time to the activity that was running; without this call it
    // would be missing from the phases.
    account();
    ended_ = true;
    endedAt_ = platform::UtcTimestamp();
    endMark_ = SteadyClock::now();
    outcome_ = DescribeOutcome(phase, result, currentFile).text;
    exitStatus_ = platform::ExitStatusSeenByParent(OutcomeExitStatus(phase, result));
    hash_.reset();
}

void LoadRecord::loadInterrupted(std::string_view cause) { interrupted_ = std::string(cause); }

std::string LoadRecord::jsonLine(const std::string& transcript) const {
    OrderedJson images = OrderedJson::array();
    for (const auto& image : images_) {
        images.push_back({{"name", image.name},
                          {"path", OrNull(image.path)},
                          {"size", OrNull(image.size)},
                          {"bytes_sent", image.bytesSent},
                          {"sha256", OrNull(image.sha256)}});
    }
    auto spent = [this](Activity activity) {
        return Seconds(spent_[static_cast<std::size_t>(activity)]);
    };
    // The library makes an object of a brace list whose elements are all pairs starting with a
    // string, and the ordered type keeps the keys in the order written here. The checksum is
    // joined from two bytes: 0x1A2B gives "0x1A" and "0x2B", the second loses its "0x", and the
    // result is "0x1A2B".
    OrderedJson record{
        {"started", started_},
        {"ended", endedAt_},
        {"port", "COM" + std::to_string(load_.comNumber)},
        {"device",
         {{"path", OrNull(device_)},
          {"description",
           deviceFacts_.description.empty() ? OrderedJson(nullptr) : OrderedJson(deviceFacts_.description)},
          {"serial_number",
           deviceFacts_.serialNumber.empty() ? OrderedJson(nullptr) : OrderedJson(deviceFacts_.serialNumber)}}},
        {"form", load_.fast ? "fast" : "plain"},
        {"keyword", load_.keyword},
        {"revision",
         {{"argument", load_.fast ? OrderedJson(load_.firstArgument) : OrderedJson(nullptr)},
          {"supplied",
           load_.suppliedRevision.empty() ? OrderedJson(nullptr) : OrderedJson(load_.suppliedRevision)},
          {"used", OrNull(revisionUsed_)}}},
        {"instrument", Instrument(reply_)},
        {"images", images},
        {"checksum", checksum_ ? OrderedJson(Hex(static_cast<std::uint8_t>(*checksum_ >> 8)) +
                                      Hex(static_cast<std::uint8_t>(*checksum_)).substr(2))
                               : OrderedJson(nullptr)},
        {"duration", Seconds(endMark_ - startMark_)},
        {"outcome", outcome_},
        {"exit_status", exitStatus_},
        {"phases",
         {{"connecting", spent(Activity::Connecting)},
          {"erasing", spent(Activity::Erasing)},
          {"writing", spent(Activity::Writing)},
          {"speed_changes", spent(Activity::SpeedChange)},
          {"pauses", spent(Activity::Pause)}}},
        {"transcript", transcript.empty() ? OrderedJson(nullptr) : OrderedJson(transcript)},
    };
    // What stopped the load; a load that ended by itself, a hang-up of the line included, has
    // no such key.
    if (interrupted_) record["interrupted"] = *interrupted_;
    if (reason_) record["reason"] = *reason_;
    // The file that a load ending with "Bootload File Error" (or naming a file that does not
    // exist) did not find; its images may be none, when planning the set failed.
    if (missing_) record["missing"] = *missing_;
    // An indent of -1 writes no line breaks, and those inside strings are escaped, so the record
    // stays on one line. Invalid UTF-8, possible in paths or device texts, is replaced; the
    // default handler would throw.
    return record.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace vantrel::record
