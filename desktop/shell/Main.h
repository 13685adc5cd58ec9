#pragma once

// The one entry the app's library exports: the `tandrel` executable's main calls it and nothing
// else. It runs the app on the calling thread until the app is left, then returns.
extern "C" __attribute__((visibility("default"))) void TNKMainKt_main(void);

namespace tandrel::ios {

// The program main: hands over to a running app when there is one, else runs the main loop
// with the application, its window scene and the URL channel.
void main();

} // namespace tandrel::ios
