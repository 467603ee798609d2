#pragma once

// What the packet inspector and the payload views read of the radar's traffic: the latest payload
// of each view, the last datagram, a short history of datagrams (optionally written to files), and
// the listeners that want every datagram as it arrives. The receive thread only copies into it;
// the files of persisted datagrams are written by a thread of the tap's own.

#include "core/sfp/raw_packet_history.hpp"
#include "core/sfp/sfp_ris_payloads.hpp"
#include "utils/callback_list.hpp"
#include "utils/network.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace rts {

// Persisted datagrams waiting for their files; beyond this the newest are not written.
constexpr std::size_t PERSIST_QUEUE_CAPACITY = 1000;

class InspectionTap {
public:
    using ListenerId = std::uint64_t;
    using RawPacketListener = Callback<void(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender)>;
    using RawPacket = std::pair<std::vector<std::uint8_t>, UdpEndpoint>;

    explicit InspectionTap(std::filesystem::path persist_folder);
    ~InspectionTap();
    InspectionTap(const InspectionTap&) = delete;
    InspectionTap& operator=(const InspectionTap&) = delete;

    // Receive thread: calls the raw packet listeners (no lock held).
    void notify_raw_listeners(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender) const;
    // Receive thread: the datagram becomes the last one and joins the history (and its file is
    // queued for writing when persisting is on).
    void record(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender);
    // The newest payload of a view ("MFD", "SAR", "BIN", "JSON").
    void store_latest(const std::string& view, std::span<const std::uint8_t> payload);
    // The newest RIS status payload; its text and JSON views are rendered when they are read.
    void store_latest_ris(const SfpRisStatusPayload& status);

    ListenerId add_raw_packet_listener(RawPacketListener listener);
    void remove_raw_packet_listener(ListenerId id);

    // The latest payload per view since the last call, with "RIS_STATUS_TEXT" and
    // "RIS_STATUS_JSON" when a RIS status payload came meanwhile.
    std::map<std::string, std::vector<std::uint8_t>> get_and_clear_latest_payloads();
    std::optional<RawPacket> get_and_clear_raw_packet();
    std::vector<RawHistoryEntry> get_history() const;
    void clear_history();
    void set_history_size(std::size_t n);
    std::size_t history_size() const;
    void set_persist(bool enabled);
    bool persist() const;
    const std::filesystem::path& persist_folder() const;
    // Returns once every datagram recorded so far while persisting is in its file (tests).
    void wait_for_persisted_files();

private:
    struct State;
    struct PersistWriter;
    std::unique_ptr<State> state_;
    std::unique_ptr<PersistWriter> writer_;
    SharedCallbackList<void(std::span<const std::uint8_t>, const UdpEndpoint&)> raw_listeners_;
};

}  // namespace rts
