// The test program's one QApplication.
#include "shell/qt_environment.h"

namespace {
const ::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(new tabulon::testing::QtEnvironment);
}  // namespace
