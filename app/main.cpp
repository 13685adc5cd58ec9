#include "desktop/shell/Main.h"

// The app is the library's: this only starts it.
int main() {
    TNKMainKt_main();
    return 0;
}
