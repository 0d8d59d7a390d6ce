/*
 * Passes each report of a load on to the registered observers, one after the other in the order
 * they were added, with the arguments unchanged. The calls run directly on the reporting thread,
 * so a slow observer delays those after it and the load itself, and an exception from one keeps
 * the report from the rest. With no observer registered, a report does nothing. The list has no
 * lock, so observers are to be added while no report is running.
 */
#include "link/load_observer.h"

namespace vantrel {

// Keeps the address only, so the observer must outlive its use here. One added twice gets each
// report twice.
void LoadObserverFanOut::add(LoadObserver& observer) { observers_.push_back(&observer); }

void LoadObserverFanOut::loadStarted(const LoadDescription& load) {
    for (auto* observer : observers_) observer->loadStarted(load);
}

void LoadObserverFanOut::portOpened(std::string_view comName, std::string_view device,
                                    std::uint32_t baudRate) {
    for (auto* observer : observers_) observer->portOpened(comName, device, baudRate);
}

void LoadObserverFanOut::portRefused(std::string_view reason) {
    for (auto* observer : observers_) observer->portRefused(reason);
}

void LoadObserverFanOut::handshakeReply(std::uint8_t reply) {
    for (auto* observer : observers_) observer->handshakeReply(reply);
}

void LoadObserverFanOut::revisionResolved(std::string_view revision) {
    for (auto* observer : observers_) observer->revisionResolved(revision);
}

void LoadObserverFanOut::imagesPlanned(std::span<const std::string> names) {
    for (auto* observer : observers_) observer->imagesPlanned(names);
}

void LoadObserverFanOut::fileMissing(const MissingFile& missing) {
    for (auto* observer : observers_) observer->fileMissing(missing);
}

void LoadObserverFanOut::phaseChanged(LoadPhase phase) {
    for (auto* observer : observers_) observer->phaseChanged(phase);
}

void LoadObserverFanOut::imageStarted(std::string_view name, std::string_view path,
                                      std::int32_t fileBytes, std::int32_t sizeToSend) {
    for (auto* observer : observers_) observer->imageStarted(name, path, fileBytes, sizeToSend);
}

void LoadObserverFanOut::imageRead(std::span<const std::uint8_t> bytes) {
    for (auto* observer : observers_) observer->imageRead(bytes);
}

void LoadObserverFanOut::imageSent() {
    for (auto* observer : observers_) observer->imageSent();
}

void LoadObserverFanOut::progress(std::int32_t bytesSent) {
    for (auto* observer : observers_) observer->progress(bytesSent);
}

void LoadObserverFanOut::lineBytes(LineDirection direction, std::span<const std::uint8_t> bytes) {
    // The span can view a local of the caller, as with the single byte in ReadByte, so an observer
    // that keeps bytes must copy them before it returns.
    for (auto* observer : observers_) observer->lineBytes(direction, bytes);
}

void LoadObserverFanOut::rateChanged(std::uint32_t baudRate) {
    for (auto* observer : observers_) observer->rateChanged(baudRate);
}

void LoadObserverFanOut::lineEvent(LineEvent event) {
    // LineLost comes once for an opened port, however many transfers find the device gone
    // afterwards.
    for (auto* observer : observers_) observer->lineEvent(event);
}

void LoadObserverFanOut::pauseStarted(std::chrono::milliseconds planned) {
    for (auto* observer : observers_) observer->pauseStarted(planned);
}

void LoadObserverFanOut::pauseEnded() {
    // Comes also when a stop request cuts WaitSeconds short, so the real pause can be shorter than
    // the planned one.
    for (auto* observer : observers_) observer->pauseEnded();
}

void LoadObserverFanOut::speedChangeStarted(std::uint32_t baudRate) {
    for (auto* observer : observers_) observer->speedChangeStarted(baudRate);
}

void LoadObserverFanOut::speedChangeEnded() {
    // Comes also when the speed command stalled and the rate stayed; rateChanged is the report
    // that tells of a new rate.
    for (auto* observer : observers_) observer->speedChangeEnded();
}

void LoadObserverFanOut::checksumReported(int word) {
    for (auto* observer : observers_) observer->checksumReported(word);
}

void LoadObserverFanOut::loadEnded(LoadPhase phase, LoadResult result,
                                   std::string_view currentFile) {
    for (auto* observer : observers_) observer->loadEnded(phase, result, currentFile);
}

void LoadObserverFanOut::loadInterrupted(std::string_view cause) {
    for (auto* observer : observers_) observer->loadInterrupted(cause);
}

}  // namespace vantrel
