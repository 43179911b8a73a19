#pragma once

#include <QString>

// Moves the calling thread into a network namespace of its own with only the loopback
// interface, up: a test that must bind the product's fixed ports (4001, 8001, 14321)
// then meets no other program on the machine, nor another test run beside it. Sockets
// and processes that the thread creates afterwards live there. Needs root; returns
// false with the reason in `why` where it cannot be done, and nothing has changed.
bool enterOwnNetworkNamespace(QString *why);
