// Output files that take the place of what was at their path only once they are complete.
#pragma once

#include <cstdio>
#include <string>

namespace cli {

// The file that an output at `path` replaces: the end of a symbolic link, else `path` itself.
std::string outputTarget(const std::string& path);
// The directory that a file at `path` goes into.
std::string parentDirectory(const std::string& path);

// An output being written: the bytes go to a new, unique temporary file in the output's
// directory, which is renamed over the output at commit. Until then, and whenever writing fails,
// the output stays as it was; a temporary that is not committed is removed.
class OutputFile {
 public:
  // Creates the temporary with the mode the output is to have: an existing file's own, else what
  // creating it would give under the umask. Throws ImageError.
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  FILE* stream() const { return file_; }
  // Throws ImageError "<path>: cannot write the file (<the reason for error>)".
  [[noreturn]] void fail(int error) const;
  // Flushes, syncs and closes the temporary, checking each, and renames it over the output.
  // Throws ImageError, the temporary removed and the output untouched, when any of them fails.
  void commit();

 private:
  std::string path_;    // as named
  std::string target_;  // what the temporary replaces
  std::string temp_;    // empty once removed or renamed
  FILE* file_ = nullptr;
};

}  // namespace cli
