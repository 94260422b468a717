#include "console/run_driver.h"
#include "platform/console_io.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv)
{
    // First: no file of ours may take the number of a closed standard stream.
    guard_standard_streams();
    prepare_console();
    return run_program(argc, argv);
}
