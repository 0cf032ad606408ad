#include "app/shell/Startup.h"

int main(int argc, char **argv)
{
    return kavrit::runKavrit(argc, argv);
}
