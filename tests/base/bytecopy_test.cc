#include "base/bytecopy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Every size up to past the largest inline copy: exactly the `n` bytes
// arrive, nothing around them changes, and the source, a heap block of
// exactly `n` bytes, is read only inside (the sanitizers see a byte beyond).
TEST(CopyShort, CopiesExactlyTheBytes) {
  for (std::size_t n = 0; n <= 80; n++) {
    std::unique_ptr<char[]> from(new char[n]);
    for (std::size_t i = 0; i < n; i++) from[i] = static_cast<char>('A' + i % 26);
    std::string to(n + 16, '#');
    CopyShort(&to[8], from.get(), n);
    EXPECT_EQ(to, std::string(8, '#') + std::string(from.get(), n) + std::string(8, '#')) << n;
  }
}

}  // namespace
