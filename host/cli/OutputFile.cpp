/*
 * Writes each output through a hidden temporary file in the target's directory and renames it over
 * the target only at commit. outputTarget follows a symbolic link, so the link stays in place and
 * the file it points to is the one replaced. The constructor creates the temporary with mkstemp
 * and gives it the mode the target has or would get; writers then write to stream() and call
 * commit. commit flushes, syncs, closes and renames, while fail and any early exit leave the
 * destructor to close and remove the temporary. The order needed is: construct, write, commit.
 */
#include "OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ImageFile.h"

namespace cli {

namespace {

std::string reason(int error) { return " (" + std::string(std::strerror(error)) + ")"; }

// An existing file's permission bits; for a new file 0666 less the umask, as creating it would give.
mode_t outputMode(const std::string& target) {
  struct stat st;
  // Keeps the special bits too (07777), so an existing file's set-id and sticky bits carry over.
  if (stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  // umask can only be read by setting it, so it is set to 0 and put straight back; a mask of 022
  // gives 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string outputTarget(const std::string& path) {
  struct stat st;
  // When lstat fails, or the path is not a link, the path itself is the target.
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return path;  // a dangling link is replaced
  const std::string target(resolved);
  std::free(resolved);
  return target;
}

// "out.png" gives ".", "/x.png" gives "/", and "a/b/c.png" gives "a/b".
std::string parentDirectory(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

OutputFile::OutputFile(const std::string& path) : path_(path), target_(outputTarget(path)) {
  const std::string dir = parentDirectory(target_);
  const size_t slash = target_.find_last_of('/');
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  // The temporary sits beside the target, so the rename stays within one file system; "a/out.png"
  // gives the pattern "a/.out.png.XXXXXX".
  const std::string pattern = dir + "/." + name + ".XXXXXX";
  // mkstemp rewrites the X's in place, so it needs a writable, terminated copy.
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  const int fd = mkstemp(temp.data());
  if (fd < 0) throw ImageError(path + ": cannot create the file in " + dir + reason(errno));
  temp_ = temp.data();
  // The destructor does not run when the constructor throws, so the descriptor is closed and the
  // temporary removed here by hand.
  if (fchmod(fd, outputMode(target_)) != 0 || !(file_ = fdopen(fd, "wb"))) {
    // errno is saved first because close and unlink may change it.
    const int error = errno;
    ::close(fd);
    ::unlink(temp_.c_str());
    throw ImageError(path + ": cannot create the file in " + dir + reason(error));
  }
}

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

void OutputFile::fail(int error) const { throw ImageError(path_ + ": cannot write the file" + reason(error)); }

// file_ is cleared first so that the destructor does not close the stream a second time when fail
// throws below.
void OutputFile::commit() {
  FILE* file = file_;
  file_ = nullptr;
  int error = 0;
  // ferror also catches earlier failed writes that fflush would not report; EIO stands in when
  // errno was left at 0.
  if (std::fflush(file) != 0 || std::ferror(file))
    error = errno != 0 ? errno : EIO;
  else if (fsync(fileno(file)) != 0)
    error = errno;
  // The stream is always closed, but its error counts only when nothing failed before.
  if (std::fclose(file) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temp_.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0) fail(error);  // the destructor removes the temporary
  // Clearing temp_ keeps the destructor from removing a name that no longer holds the temporary.
  temp_.clear();
}

}  // namespace cli
