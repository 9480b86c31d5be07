#include <cstdio>

int main()
{
    // No Qt application object yet: without a window there is nothing to draw, and a
    // machine without a display must still be able to run this build.
    std::puts("Quarvelstone: the main window is not there yet; this build has no user interface.");
    return 0;
}
