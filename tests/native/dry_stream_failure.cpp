// A test whose scripted uniform stream runs dry fails, whatever its call's
// outcome is then checked against.
#include <gtest/gtest.h>

#include "test_host.h"

namespace {

const bool installed = [] {
  test_host::on_dry_stream([](std::size_t draws) {
    ADD_FAILURE() << "the scripted uniform stream ran dry after " << draws << " draws";
  });
  return true;
}();

}  // namespace
