#pragma once

#include <QCoreApplication>
#include <QThread>

#include <chrono>

namespace tandrel::ios::testing {

// Runs the main loop until `done` holds or 20 s have passed.
template <class Predicate> bool pumpUntil(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

} // namespace tandrel::ios::testing
