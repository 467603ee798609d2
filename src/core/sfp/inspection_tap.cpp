/*
 * Keeps copies of incoming datagrams and payloads behind one mutex, so that one thread can store
 * them while others read. Latest payloads, the latest RIS status and the last datagram are handed
 * out once and cleared by that read, whereas the history is copied out and stays. While persisting
 * is on, record also hands its history entry to a writer with a mutex, queue and thread of its
 * own, so disk work does not hold the state lock. Raw listeners sit in a separate callback list
 * and are called from a snapshot of it.
 */
#include "core/sfp/inspection_tap.hpp"


#include "core/sfp/payload_router_logger.hpp"
#include "core/sfp/ris_debug_views.hpp"
#include "utils/background_thread.hpp"
#include "utils/log_rate_limiter.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>


namespace rts {

namespace {

// The folder is made again before each file, so one removed while the program runs comes back. The
// error_code overload reports a failure without throwing, and a stream that did not open ignores
// the write.
void write_datagram_file(const std::filesystem::path& folder, const RawHistoryEntry& entry) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::ofstream file(folder / persisted_datagram_file_name(entry), std::ios::binary);
    // A datagram that cannot be kept is only a debugging copy lost; the traffic goes on.
    file.write(reinterpret_cast<const char*>(entry.raw.data()), static_cast<std::streamsize>(entry.raw.size()));
}

}  // namespace

struct InspectionTap::State {
    std::filesystem::path persist_folder;
    // Guards the members below it. persist_folder stays outside: it is set in the constructor and
    // read without the lock afterwards.
    mutable std::mutex mutex;
    std::map<std::string, std::vector<std::uint8_t>> latest_payloads;
    std::optional<SfpRisStatusPayload> latest_ris;
    std::optional<RawPacket> last_raw_packet;
    RawPacketHistory history;
    bool persist = false;
};

// Writes persisted datagrams in arrival order on a thread started with the first of them.
struct InspectionTap::PersistWriter {
    explicit PersistWriter(std::filesystem::path folder_path) : folder(std::move(folder_path)) {}

    // Setting the flag under the mutex keeps run from missing it between testing its condition and
    // going to sleep. The join then lasts until the entries still queued have been written.
    ~PersistWriter() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (thread.joinable()) thread.join();
    }

    void enqueue(RawHistoryEntry entry) {
        {
            std::lock_guard lock(mutex);
            // The entry now being written has already left the queue, so 1000 more may wait behind
            // it; the next to arrive is dropped and the older ones keep their order.
            if (pending.size() >= PERSIST_QUEUE_CAPACITY) {
                if (const auto held = full_warnings.admit()) {
                    payload_router_logger().warning("Raw packet files fall behind; a datagram was not written.{}",
                                     suppressed_note(*held));
                }
                return;
            }
            pending.push_back(std::move(entry));
            // The new thread blocks on the mutex until this block ends, so it finds the entry just
            // queued.
            if (!thread.joinable()) thread = std::thread([this] { run(); });
        }
        wake.notify_all();
    }

    // Returns at once when nothing was ever queued. An empty queue alone is not enough, since run
    // takes an entry off before its file is written.
    void wait_until_written() {
        std::unique_lock lock(mutex);
        written.wait(lock, [this] { return pending.empty() && !writing; });
    }

    void run() {
        mark_this_thread_as_background("RawPacketFiles");
        std::unique_lock lock(mutex);
        while (true) {
            wake.wait(lock, [this] { return stopping || !pending.empty(); });
            // Awake with nothing pending can mean only stopping, so entries queued before the stop
            // are still written first.
            if (pending.empty()) return;
            RawHistoryEntry entry = std::move(pending.front());
            pending.pop_front();
            // Set before the lock is released; otherwise wait_until_written could see an empty
            // queue while the file is still being written.
            writing = true;
            // The file is written unlocked, so enqueue does not wait for the disk.
            lock.unlock();
            write_datagram_file(folder, entry);
            lock.lock();
            writing = false;
            written.notify_all();
        }
    }

    const std::filesystem::path folder;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable written;
    std::deque<RawHistoryEntry> pending;
    bool writing = false;
    bool stopping = false;
    LogRateLimiter full_warnings;
    std::thread thread;
};

// The writer gets a copy of the folder in the initialiser list, before the body moves the
// parameter into the state.
InspectionTap::InspectionTap(std::filesystem::path persist_folder)
    : state_(std::make_unique<State>()), writer_(std::make_unique<PersistWriter>(persist_folder)) {
    state_->persist_folder = std::move(persist_folder);
    std::error_code error;
    std::filesystem::create_directories(state_->persist_folder, error);
}

// Defined here because unique_ptr needs State and PersistWriter complete to delete them. The
// writer is destroyed before the state and finishes its queue first.
InspectionTap::~InspectionTap() = default;

void InspectionTap::notify_raw_listeners(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender) const {
    const auto listeners = raw_listeners_.snapshot();
    for (const auto& [id, listener] : *listeners) {
        // Caught per listener, so one that throws does not keep the datagram from the rest.
        try {
            listener(datagram, sender);
        } catch (const std::exception& e) {
            payload_router_logger().error("Error in raw packet listener: {}", e.what());
        }
    }
}

void InspectionTap::record(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender) {
    // Both copies are made before locking, which keeps the locked part short.
    RawHistoryEntry entry = make_history_entry(datagram, sender, std::chrono::system_clock::now());
    RawPacket packet{{datagram.begin(), datagram.end()}, sender};
    bool persist = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->last_raw_packet = std::move(packet);
        persist = state_->persist;
        // Without persisting the history takes the entry itself; otherwise it gets a copy, as the
        // writer needs one too. Queueing happens after the state lock is released, so the two
        // mutexes are not held together.
        if (!persist) {
            state_->history.append(std::move(entry));
            return;
        }
        state_->history.append(entry);
    }
    writer_->enqueue(std::move(entry));
}

void InspectionTap::store_latest(const std::string& view, std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> bytes(payload.begin(), payload.end());
    std::lock_guard lock(state_->mutex);
    state_->latest_payloads[view] = std::move(bytes);
}

void InspectionTap::store_latest_ris(const SfpRisStatusPayload& status) {
    std::lock_guard lock(state_->mutex);
    state_->latest_ris = status;
}

InspectionTap::ListenerId InspectionTap::add_raw_packet_listener(RawPacketListener listener) {
    return raw_listeners_.add(std::move(listener));
}

void InspectionTap::remove_raw_packet_listener(ListenerId id) {
    raw_listeners_.remove(id);
}

std::map<std::string, std::vector<std::uint8_t>> InspectionTap::get_and_clear_latest_payloads() {
    std::optional<SfpRisStatusPayload> ris;
    std::map<std::string, std::vector<std::uint8_t>> views;
    {
        std::lock_guard lock(state_->mutex);
        // Swapping empties the stored values in one locked step; rendering the RIS views then runs
        // without the lock.
        views.swap(state_->latest_payloads);
        ris.swap(state_->latest_ris);
    }
    if (ris) {
        try {
            // Both texts are built before either is stored, so a failure in one leaves out both
            // RIS views but keeps the other payloads.
            const std::string text = ris_status_text();
            const std::string json = ris_status_json(*ris);
            views["RIS_STATUS_TEXT"].assign(text.begin(), text.end());
            views["RIS_STATUS_JSON"].assign(json.begin(), json.end());
        } catch (const std::exception& e) {
            payload_router_logger().log_exception(logging::Level::ERROR, e, "Failed to generate text/JSON for RIS debug view.");
        }
    }
    return views;
}

std::optional<InspectionTap::RawPacket> InspectionTap::get_and_clear_raw_packet() {
    std::lock_guard lock(state_->mutex);
    std::optional<RawPacket> packet;
    // The swap leaves the member empty, which a move would not; a second call without a new
    // datagram gives nothing.
    packet.swap(state_->last_raw_packet);
    return packet;
}

std::vector<RawHistoryEntry> InspectionTap::get_history() const {
    std::lock_guard lock(state_->mutex);
    return state_->history.entries();
}

void InspectionTap::clear_history() {
    std::lock_guard lock(state_->mutex);
    state_->history.clear();
}

void InspectionTap::set_history_size(std::size_t n) {
    std::lock_guard lock(state_->mutex);
    state_->history.set_capacity(n);
}

std::size_t InspectionTap::history_size() const {
    std::lock_guard lock(state_->mutex);
    return state_->history.capacity();
}

void InspectionTap::set_persist(bool enabled) {
    std::lock_guard lock(state_->mutex);
    state_->persist = enabled;
}

bool InspectionTap::persist() const {
    std::lock_guard lock(state_->mutex);
    return state_->persist;
}

const std::filesystem::path& InspectionTap::persist_folder() const {
    return state_->persist_folder;
}

void InspectionTap::wait_for_persisted_files() {
    writer_->wait_until_written();
}

}  // namespace rts
