/*
 * Checks that dialogFilter turns bar-separated name and pattern text into NUL-separated pairs
 * ending in two NULs, supplying a default pattern or a default filter when either is missing.
 */
#include "app/file_dialog_filter.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(FileDialogFilter, PairsAreSeparatedByZerosAndEndWithTwo) {
  using namespace std::string_literals;
  EXPECT_EQ(dialogFilter(L"Files (*.wim)|*.wim|All Files (*.*)|*.*"),
            L"Files (*.wim)\0*.wim\0All Files (*.*)\0*.*\0\0"s);
  EXPECT_EQ(dialogFilter(L"Images"), L"Images\0*.*\0\0"s);
  EXPECT_EQ(dialogFilter(L""), L"All Files (*.*)\0*.*\0\0"s);
}

}  // namespace
}  // namespace velmora
