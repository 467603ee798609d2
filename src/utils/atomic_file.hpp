#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace rts {

// The temporary file used while `target` is being replaced: "." + name + ".tmp" in the same folder,
// so that the final rename never crosses a file system.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Writes `content` to `temporary` (created or truncated), flushes it to disk and closes it.
// Returns false with a readable reason in `error` when any step fails.
bool write_file_synced(const std::filesystem::path& temporary, std::string_view content, std::string& error);

// Replaces `target` with `content` so that a reader sees either the old or the new file, never a
// torn one: a temporary file beside the target ("." + name + ".tmp"), synced, then renamed over it.
// The temporary file is removed on failure and the target is left as it was.
bool write_file_atomically(const std::filesystem::path& target, std::string_view content, std::string& error);

// Renames `from` over `to` in one step and makes the rename durable; false with `error` on failure.
bool rename_over(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);

// Whole file as text; false with `error` set when it cannot be read (a folder cannot be read).
bool read_text_file(const std::filesystem::path& path, std::string& content, std::string& error);

// Removes a plain file, never a folder; errors are ignored (clean-up of our own temporary files).
void remove_file_quietly(const std::filesystem::path& path);

}  // namespace rts
