#include "desktop/shell/Main.h"

// The app as `tandrel` runs it, with the driver of AppDriver.cpp started beside it.
int main() {
    TNKMainKt_main();
    return 0;
}
