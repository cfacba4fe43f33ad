// The test build's port and directories, from the environment when it names
// them: the test harness starts every server test on a port and in a
// directory of its own (CWMP_TEST_PORT, CWMP_TEST_VAR_DIR), so that tests and
// build trees run side by side. Linked only into the test build's settings
// units; the default build reads nothing at run time.
#pragma once

namespace test_environment {

// CWMP_TEST_PORT when set; else `built`. A value that is not a port number
// (1 to 65535) ends the process with a message on standard error.
int port(int built);

// CWMP_TEST_VAR_DIR followed by `leaf` when the variable is set and not
// empty, else `built`, the path the build chose. The text lives as long as
// the process.
const char *path(const char *built, const char *leaf);

}  // namespace test_environment
