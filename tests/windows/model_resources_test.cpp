// Reading weight blobs from a module's RCDATA resources, on this program's own
// resources (test_resources.rc: resource 201 holds "abcdef").
#include <string>
#include <vector>

#include "ModelResources.h"
#include "WinCheck.h"

namespace {

std::string text(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

WIN_CASE(ReadsWholeResource) {
  struct Row {
    std::size_t tableSize;
    bool ok;
    const char* content;
  };
  // Exactly the table size, longer than it (read whole), shorter than it (refused).
  const Row rows[] = {{6, true, "abcdef"}, {4, true, "abcdef"}, {7, false, ""}};
  for (const Row& row : rows) {
    std::vector<unsigned char> bytes(3, 0x55);
    CHECK_EQ(readModelResource(GetModuleHandleA(nullptr), {201, "test", row.tableSize}, bytes), row.ok);
    CHECK_EQ(text(bytes), row.content);
  }
}

WIN_CASE(MissingResourceIsRefused) {
  std::vector<unsigned char> bytes(3, 0x55);
  CHECK(!readModelResource(GetModuleHandleA(nullptr), {299, "test", 1}, bytes));
  CHECK(bytes.empty());
}

WIN_CASE(OwnModuleIsTheModuleOfTheCode) {
  // Linked into this program, the code's module is the executable.
  CHECK(ownModule() == GetModuleHandleA(nullptr));
}

int main(int argc, char** argv) { return wincheck::runAll(argc, argv); }
