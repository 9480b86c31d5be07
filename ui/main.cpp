#include <QApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    std::puts("Quarvelstone: the main window is not there yet; this build has no user interface.");
    return 0;
}
