// Feeds arbitrary bytes as a run archive in the archive folder to the run list: the archive is
// checked and only its metadata built. The file is either listed with its scenario and duration or
// left out with one warning, and what the fast check and the metadata reading say must agree.

#include "analysis/archive_metadata_file.hpp"
#include "analysis/archived_run_list.hpp"
#include "scratch_folder.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    ScratchFolder folder("rts-run-list-fuzz");
    const fs::path archive = folder.path() / "20250307_140509_Fuzz.json";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }

    const auto metadata = rts::read_archive_metadata(archive);
    // Whatever the fast check accepts, the full parser accepts too.
    if (metadata.ok()) {
        const auto whole = nlohmann::ordered_json::parse(input, nullptr, false);
        if (whole.is_discarded() || !whole.is_object()) std::abort();
    }

    rts::ArchivedRunCatalog catalog;
    const rts::ArchivedRunListing listing = catalog.list(folder.path());
    if (listing.runs.size() + listing.warnings.size() != 1) std::abort();
    if (!metadata.ok() && listing.runs.size() == 1) std::abort();
    if (listing.runs.size() == 1 && rts::date_time_text(listing.runs.front().date_time) != "2025-03-07 14:05:09") {
        std::abort();
    }
    return 0;
}
