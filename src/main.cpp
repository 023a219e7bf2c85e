// corvane: the desktop program over the same core as the command line.
#include "ui/desktop.h"

int main(int argc, char** argv)
{
    return cvn::ui::desktop_main(argc, argv);
}
