#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/records.hpp"
#include "base/result.hpp"
#include "base/unique_fd.hpp"

// Text files in UTF-8, UTF-16LE or Shift_JIS (or any WHATWG encoding on
// save): the bodies of the commands load_text_file and save_text_file.
namespace tavuro::filesystem {

struct Detected {
    std::string label;  // "utf-8", "utf-16le" or "shift_jis"
    std::size_t skip;   // leading byte-order-mark bytes: 0, 2 or 3
};

// Works out a file's encoding from at most its first 1000 bytes (a sequence
// that starts before offset 1000 may be read to its end). Error text:
// "detect_encoding|InvalidData|Cannot detect encoding!".
Result<Detected> detect_encoding(std::string_view bytes);

// The most a text file may have: far beyond any script a captioner
// prepares (some 70,000 lines of 60 characters), and still a text that the
// page's editor takes in within seconds; it lays a text out at some 10,000
// lines a second, holding up the window meanwhile.
constexpr std::size_t MAX_TEXT_FILE_BYTES = std::size_t{4} << 20;

// Reads the whole file, detects its encoding and decodes it, replacing
// undecodable sequences with U+FFFD; a byte-order mark is taken off.
// Only a regular file is read (a link is followed): a pipe is never waited
// for, a device never read. The result's path is the given one, unchanged.
// Error texts: "File::open|{kind}|{os message}",
// "File::open|IsADirectory|Is a directory (os error 21)",
// "File::open|InvalidInput|Not a regular file (a pipe, a device or a socket)",
// "File.read_to_end|{kind}|{os message}",
// "File.read_to_end|FileTooLarge|File too large for a text file: over 4 MiB"
// (over `max_bytes`), the detection error.
Result<FileInfo> load_text(const std::string& path, std::size_t max_bytes = MAX_TEXT_FILE_BYTES);

// Encodes the text strictly in the label's encoding (no byte-order mark)
// and replaces the file with it. The new content goes to a temporary file
// beside the target, is flushed to disk and then renamed over the target, so
// a failure at any step leaves the old file as it was and no temporary file
// behind. Error texts:
// "Encoding::for_label|InvalidData|Encoding not found.",
// "Encoding.encode|InvalidData|Encode failed",
// "File::create|{kind}|{os message}", "file.write_all|{kind}|{os message}".
Result<void> save_text(const FileInfo& file);

// Replaces the file's content with the bytes the same safe way (temporary
// file, flush, rename; a symbolic link is followed and kept; the old file's
// permissions are kept). Error texts: "File::create|{kind}|{os message}",
// "file.write_all|{kind}|{os message}".
Result<void> replace_file(const std::string& path, std::string_view bytes);

// The same for the entry `name` of an open folder (O_PATH will do); `name`
// itself is replaced, a symbolic link by that name included.
Result<void> replace_file_at(const UniqueFd& folder, const std::string& name, std::string_view bytes);

}  // namespace tavuro::filesystem
