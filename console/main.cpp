#include "console/run_driver.h"
#include "platform/console_io.h"

int main(int argc, char** argv)
{
    prepare_console();
    return run_program(argc, argv);
}
